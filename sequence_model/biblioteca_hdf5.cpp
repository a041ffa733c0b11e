#include "sequence_model/biblioteca_hdf5.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace quorvane {

namespace {

struct CargaHdf5 {
  FuncionesHdf5 f;
  std::string error;  // empty when the library is loaded
};

std::mutex cerrojo_soname;
std::string soname_hdf5 = QUORVANE_SONAME_HDF5;  // guarded by cerrojo_soname
bool hdf5_pedido = false;                        // guarded by cerrojo_soname
std::atomic<bool> hdf5_cargado{false};

#define QUORVANE_CADENA(x) QUORVANE_CADENA_2(x)
#define QUORVANE_CADENA_2(x) #x

// From the system's library folders, as the dynamic loader would for a linked library.
CargaHdf5 cargar_hdf5() {
  std::string soname;
  {
    std::lock_guard<std::mutex> cerrojo(cerrojo_soname);
    hdf5_pedido = true;
    soname = soname_hdf5;
  }
  CargaHdf5 carga;
  void* biblioteca = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (biblioteca == nullptr) {
    const char* e = dlerror();
    carga.error = "no se pudo cargar " + soname + ": " + (e != nullptr ? e : "?");
    return carga;
  }
  FuncionesHdf5& f = carga.f;
#define QUORVANE_CARGAR(nombre)                                                                 \
  f.nombre = reinterpret_cast<decltype(&::nombre)>(dlsym(biblioteca, QUORVANE_CADENA(nombre))); \
  if (f.nombre == nullptr) {                                                                    \
    carga.error = "a " + soname + " le falta " QUORVANE_CADENA(nombre);                        \
    return carga;                                                                               \
  }
  QUORVANE_FUNCIONES_HDF5(QUORVANE_CARGAR)
#undef QUORVANE_CARGAR
  // What the headers' H5check() makes sure of: the library is the release they describe.
  unsigned mayor = 0, menor = 0, revision = 0;
  if (f.H5get_libversion(&mayor, &menor, &revision) < 0 || mayor != H5_VERS_MAJOR || menor != H5_VERS_MINOR ||
      revision != H5_VERS_RELEASE) {
    carga.error = soname + " no es la versión con la que se compiló el programa";
    return carga;
  }
  if (f.H5open() < 0) {
    carga.error = "no se pudo iniciar " + soname;
    return carga;
  }
  // The identifiers are set by H5open and fixed from then on.
#define QUORVANE_CARGAR(nombre)                                                \
  if (const auto* p = static_cast<const hid_t*>(dlsym(biblioteca, #nombre))) { \
    f.nombre = *p;                                                             \
  } else {                                                                     \
    carga.error = "a " + soname + " le falta " #nombre;                        \
    return carga;                                                              \
  }
  QUORVANE_IDENTIFICADORES_HDF5(QUORVANE_CARGAR)
#undef QUORVANE_CARGAR
#undef QUORVANE_CADENA_2
#undef QUORVANE_CADENA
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
  carga.f.H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  return {};
}

const FuncionesHdf5& h5() { return carga_hdf5().f; }

void silenciar_hdf5() {
  if (hdf5_cargado.load()) h5().H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

bool fijar_soname_hdf5(const std::string& soname) {
  std::lock_guard<std::mutex> cerrojo(cerrojo_soname);
  if (hdf5_pedido) return false;
  soname_hdf5 = soname;
  return true;
}

}  // namespace quorvane
