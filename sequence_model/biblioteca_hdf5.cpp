/*
 * Loads the HDF5 library once per process and keeps either its function table or the reason it
 * failed. The first caller runs the whole load inside a static's initialiser, so threads arriving
 * together wait for one result, and a failure is kept, not retried. h5() returns the table without
 * checking the error, so preparar_hdf5() must have succeeded first.
 */
#include "sequence_model/biblioteca_hdf5.h"

#include <atomic>

#include "biblioteca_cargada/biblioteca_cargada.h"

namespace quorvane {

namespace {

struct CargaHdf5 {
  FuncionesHdf5 f;
  std::string error;  // empty when the library is loaded
};

// Held apart from the load result so that fijar_soname_hdf5() can reach it without starting a
// load.
BibliotecaCargada& biblioteca_hdf5() {
  static BibliotecaCargada biblioteca(QUORVANE_SONAME_HDF5);
  return biblioteca;
}

std::atomic<bool> hdf5_cargado{false};

CargaHdf5 cargar_hdf5() {
  CargaHdf5 carga;
  FuncionesHdf5& f = carga.f;
  BibliotecaCargada& biblioteca = biblioteca_hdf5();
  bool ok = biblioteca.abrir()
#define QUORVANE_TOMAR(nombre) && biblioteca.tomar(QUORVANE_NOMBRE_CARGADO(nombre), f.nombre)
      QUORVANE_FUNCIONES_HDF5(QUORVANE_TOMAR);
#undef QUORVANE_TOMAR
  // What the headers' H5check() makes sure of: the library is the release they describe.
  unsigned mayor = 0, menor = 0, revision = 0;
  // The && chain stops at the first failure, so no pointer is called unless every function lookup
  // above succeeded.
  ok = ok && ((f.H5get_libversion(&mayor, &menor, &revision) >= 0 && mayor == H5_VERS_MAJOR &&
               menor == H5_VERS_MINOR && revision == H5_VERS_RELEASE) ||
              biblioteca.no_es_la_version());
  ok = ok && (f.H5open() >= 0 || biblioteca.no_se_pudo_iniciar());
  // The identifiers are set by H5open and fixed from then on.
  const auto identificador = [&biblioteca](const char* nombre, hid_t& destino) {
    const hid_t* p = nullptr;
    if (!biblioteca.tomar(nombre, p)) return false;
    destino = *p;
    return true;
  };
  ok = ok
#define QUORVANE_TOMAR(nombre) && identificador(#nombre, f.nombre)
       QUORVANE_IDENTIFICADORES_HDF5(QUORVANE_TOMAR);
#undef QUORVANE_TOMAR
  if (!ok) {
    carga.error = biblioteca.error();
    return carga;
  }
  hdf5_cargado.store(true);
  return carga;
}

const CargaHdf5& carga_hdf5() {
  static const CargaHdf5 carga = cargar_hdf5();
  return carga;
}

}  // namespace

std::string preparar_hdf5() {
  const CargaHdf5& carga = carga_hdf5();
  if (!carga.error.empty()) return carga.error;
  // Outside the once-only load, so each thread that calls this gets its own setting.
  carga.f.H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  return {};
}

const FuncionesHdf5& h5() { return carga_hdf5().f; }

void silenciar_hdf5() {
  // Tests the flag first because h5() would itself start the load.
  if (hdf5_cargado.load()) h5().H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

bool fijar_soname_hdf5(const std::string& soname) { return biblioteca_hdf5().fijar_soname(soname); }

}  // namespace quorvane
