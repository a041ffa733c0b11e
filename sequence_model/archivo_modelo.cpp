#include "sequence_model/archivo_modelo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <hdf5.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <ctime>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// The HDF5 library, loaded on first use

// The program does not link HDF5: with the curl, TLS and Kerberos libraries Debian builds it
// against it is 29 libraries, some 14 ms and 7 MB at every start (measured on an empty Qt
// window), and only the start-up loader and the training cycle need it, on their own threads,
// after the window is up. It is opened with dlopen by its soname, from the system's library
// folders as the loader would for a linked library, and every function and global identifier
// used below is taken from it with dlsym; the code calls them as h5().H5Fopen(...) and so on,
// typed from HDF5's own headers (a versioned name such as H5Oget_info_by_name is looked up
// under what the headers map it to).
#define QUORVANE_FUNCIONES_HDF5(X) \
  X(H5open) X(H5get_libversion) X(H5Aclose) X(H5Acreate2) X(H5Aexists_by_name) \
  X(H5Aget_space) X(H5Aget_type) X(H5Aopen_by_name) X(H5Aread) X(H5Awrite) X(H5Dclose) \
  X(H5Dcreate2) X(H5Dget_space) \
  X(H5Dget_type) X(H5Dopen2) X(H5Dread) X(H5Dwrite) X(H5Eclear2) X(H5Eset_auto2) \
  X(H5Ewalk2) X(H5Fclose) X(H5Fcreate) X(H5Fflush) X(H5Fget_file_image) X(H5Fopen) \
  X(H5Gclose) X(H5Gcreate2) X(H5Lexists) X(H5Oclose) X(H5Oget_info_by_name) X(H5Oopen) \
  X(H5Pclose) X(H5Pcreate) X(H5Pset_create_intermediate_group) X(H5Pset_fapl_core) \
  X(H5Pset_file_image) X(H5Pset_file_image_callbacks) X(H5Pset_userblock) X(H5Sclose) \
  X(H5Screate) X(H5Screate_simple) X(H5Sget_simple_extent_dims) \
  X(H5Sget_simple_extent_ndims) X(H5Sget_simple_extent_type) X(H5Tclose) X(H5Tcopy) \
  X(H5Tget_class) X(H5Tget_cset) X(H5Tget_size) X(H5Tis_variable_str) X(H5Tset_cset) \
  X(H5Tset_size) X(H5free_memory)
#define QUORVANE_IDENTIFICADORES_HDF5(X) \
  X(H5P_CLS_FILE_ACCESS_ID_g) X(H5P_CLS_FILE_CREATE_ID_g) X(H5P_CLS_LINK_CREATE_ID_g) \
  X(H5T_C_S1_g) X(H5T_IEEE_F32LE_g) X(H5T_IEEE_F64LE_g) X(H5T_NATIVE_DOUBLE_g) \
  X(H5T_NATIVE_FLOAT_g) X(H5T_NATIVE_LLONG_g) X(H5T_STD_I64LE_g)

struct FuncionesHdf5 {
#define QUORVANE_MIEMBRO(f) decltype(&::f) f = nullptr;
  QUORVANE_FUNCIONES_HDF5(QUORVANE_MIEMBRO)
#undef QUORVANE_MIEMBRO
#define QUORVANE_MIEMBRO(g) hid_t g = -1;
  QUORVANE_IDENTIFICADORES_HDF5(QUORVANE_MIEMBRO)
#undef QUORVANE_MIEMBRO
};

struct CargaHdf5 {
  FuncionesHdf5 f;
  std::string error;  // empty when the library is loaded
};

#define QUORVANE_CADENA(x) QUORVANE_CADENA_2(x)
#define QUORVANE_CADENA_2(x) #x

std::atomic<bool> hdf5_cargado{false};

CargaHdf5 cargar_hdf5() {
  CargaHdf5 carga;
  void* biblioteca = dlopen(QUORVANE_SONAME_HDF5, RTLD_NOW | RTLD_LOCAL);
  if (biblioteca == nullptr) {
    const char* e = dlerror();
    carga.error = std::string("cannot load " QUORVANE_SONAME_HDF5 ": ") + (e != nullptr ? e : "?");
    return carga;
  }
  FuncionesHdf5& f = carga.f;
#define QUORVANE_CARGAR(nombre)                                                            \
  f.nombre = reinterpret_cast<decltype(&::nombre)>(dlsym(biblioteca, QUORVANE_CADENA(nombre))); \
  if (f.nombre == nullptr) {                                                               \
    carga.error = QUORVANE_SONAME_HDF5 " has no " QUORVANE_CADENA(nombre);                 \
    return carga;                                                                          \
  }
  QUORVANE_FUNCIONES_HDF5(QUORVANE_CARGAR)
#undef QUORVANE_CARGAR
  // What the headers' H5check() makes sure of: the library is the release they describe.
  unsigned mayor = 0, menor = 0, revision = 0;
  if (f.H5get_libversion(&mayor, &menor, &revision) < 0 || mayor != H5_VERS_MAJOR || menor != H5_VERS_MINOR ||
      revision != H5_VERS_RELEASE) {
    carga.error = QUORVANE_SONAME_HDF5 " is not the release the program was built against";
    return carga;
  }
  if (f.H5open() < 0) {
    carga.error = "cannot start " QUORVANE_SONAME_HDF5;
    return carga;
  }
  // The identifiers are set by H5open and fixed from then on.
#define QUORVANE_CARGAR(nombre)                                                \
  if (const auto* p = static_cast<const hid_t*>(dlsym(biblioteca, #nombre))) { \
    f.nombre = *p;                                                             \
  } else {                                                                     \
    carga.error = QUORVANE_SONAME_HDF5 " has no " #nombre;                     \
    return carga;                                                              \
  }
  QUORVANE_IDENTIFICADORES_HDF5(QUORVANE_CARGAR)
#undef QUORVANE_CARGAR
  hdf5_cargado.store(true);
  return carga;
}

const CargaHdf5& carga_hdf5() {
  static const CargaHdf5 carga = cargar_hdf5();
  return carga;
}

// The loaded library; only called once preparar_hdf5() has succeeded on some thread.
const FuncionesHdf5& h5() { return carga_hdf5().f; }

// The file access flags, without the version check and library start the headers put in
// them (both are done by the loader).
#undef H5F_ACC_RDONLY
#define H5F_ACC_RDONLY 0x0000u
#undef H5F_ACC_TRUNC
#define H5F_ACC_TRUNC 0x0002u
#undef H5P_FILE_ACCESS
#define H5P_FILE_ACCESS (h5().H5P_CLS_FILE_ACCESS_ID_g)
#undef H5P_FILE_CREATE
#define H5P_FILE_CREATE (h5().H5P_CLS_FILE_CREATE_ID_g)
#undef H5P_LINK_CREATE
#define H5P_LINK_CREATE (h5().H5P_CLS_LINK_CREATE_ID_g)
#undef H5T_C_S1
#define H5T_C_S1 (h5().H5T_C_S1_g)
#undef H5T_IEEE_F32LE
#define H5T_IEEE_F32LE (h5().H5T_IEEE_F32LE_g)
#undef H5T_IEEE_F64LE
#define H5T_IEEE_F64LE (h5().H5T_IEEE_F64LE_g)
#undef H5T_NATIVE_DOUBLE
#define H5T_NATIVE_DOUBLE (h5().H5T_NATIVE_DOUBLE_g)
#undef H5T_NATIVE_FLOAT
#define H5T_NATIVE_FLOAT (h5().H5T_NATIVE_FLOAT_g)
#undef H5T_NATIVE_LLONG
#define H5T_NATIVE_LLONG (h5().H5T_NATIVE_LLONG_g)
#undef H5T_STD_I64LE
#define H5T_STD_I64LE (h5().H5T_STD_I64LE_g)

// Loads the library if need be and turns its own error printing off on the calling thread
// (the library is built thread-safe, so the setting is per thread). Empty, or why not.
std::string preparar_hdf5() {
  const CargaHdf5& carga = carga_hdf5();
  if (!carga.error.empty()) return carga.error;
  carga.f.H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  return {};
}

}  // namespace

void silenciar_hdf5() {
  if (hdf5_cargado.load()) h5().H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

namespace {

// ---------------------------------------------------------------------------------------------
// Small helpers

// Closes an HDF5 handle when it goes out of scope.
class Id {
 public:
  Id(hid_t id, herr_t (*cerrar)(hid_t)) : id_(id), cerrar_(cerrar) {}
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
  ~Id() {
    if (id_ >= 0) cerrar_(id_);
  }
  operator hid_t() const { return id_; }
  bool valido() const { return id_ >= 0; }
  // Gives the handle up to the caller, who closes it.
  hid_t soltar() {
    hid_t id = id_;
    id_ = -1;
    return id;
  }
  // Closes now and reports whether the close succeeded (a file's close writes metadata).
  bool cerrar() {
    herr_t r = id_ >= 0 ? cerrar_(id_) : 0;
    id_ = -1;
    return r >= 0;
  }

 private:
  hid_t id_;
  herr_t (*cerrar_)(hid_t);
};

herr_t recoger_error(unsigned, const H5E_error2_t* e, void* datos) {
  auto* texto = static_cast<std::string*>(datos);
  if (texto->empty() && e->desc && *e->desc) *texto = e->desc;
  return 0;
}

// The most specific message on the HDF5 error stack, e.g. "file signature not found".
// Some of the library's messages span lines (the POSIX driver's write failure puts a line
// break before ", filename = ..."); the text ends up inside one diagnostic line, so every
// line break with the blanks around it becomes one space.
std::string error_hdf5() {
  std::string crudo;
  h5().H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, recoger_error, &crudo);
  h5().H5Eclear2(H5E_DEFAULT);
  std::string texto;
  bool salto = false;
  for (char c : crudo) {
    if (c == '\n' || c == '\r') {
      salto = true;
      while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.pop_back();
      continue;
    }
    if (salto && (c == ' ' || c == '\t')) continue;
    if (salto && !texto.empty()) texto += ' ';
    salto = false;
    texto += c;
  }
  return texto.empty() ? std::string("unknown HDF5 error") : texto;
}

std::string entre_comillas(const fs::path& p) { return "'" + p.filename().string() + "'"; }

std::string forma_texto(const std::vector<hsize_t>& forma) {
  std::string s = "(";
  for (std::size_t i = 0; i < forma.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(forma[i]);
  }
  s += forma.size() == 1 ? ",)" : ")";
  return s;
}

[[noreturn]] void fallar(const std::string& mensaje) { throw std::runtime_error(mensaje); }

// ---------------------------------------------------------------------------------------------
// Writing

class Escritor {
 public:
  Escritor(hid_t archivo, std::string nombre) : archivo_(archivo), nombre_(std::move(nombre)) {}

  void comprobar(herr_t r, const std::string& que) const {
    if (r < 0) fallar("cannot write " + que + " to " + nombre_ + ": " + error_hdf5());
  }
  hid_t comprobar_id(hid_t id, const std::string& que) const {
    if (id < 0) fallar("cannot write " + que + " to " + nombre_ + ": " + error_hdf5());
    return id;
  }

  void grupo(const char* ruta) {
    Id g(comprobar_id(h5().H5Gcreate2(archivo_, ruta, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), ruta), h5().H5Gclose);
  }

  template <typename V>
  void atributo(const char* objeto, const char* nombre, hid_t tipo_archivo, hid_t tipo_memoria, const V& valor) {
    const std::string que = std::string("attribute '") + nombre + "'";
    Id o(comprobar_id(h5().H5Oopen(archivo_, objeto, H5P_DEFAULT), que), h5().H5Oclose);
    Id espacio(comprobar_id(h5().H5Screate(H5S_SCALAR), que), h5().H5Sclose);
    Id a(comprobar_id(h5().H5Acreate2(o, nombre, tipo_archivo, espacio, H5P_DEFAULT, H5P_DEFAULT), que), h5().H5Aclose);
    comprobar(h5().H5Awrite(a, tipo_memoria, &valor), que);
  }
  void entero(const char* objeto, const char* nombre, long long v) {
    atributo(objeto, nombre, H5T_STD_I64LE, H5T_NATIVE_LLONG, v);
  }
  void real(const char* objeto, const char* nombre, double v) {
    atributo(objeto, nombre, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, v);
  }
  void texto(const char* objeto, const char* nombre, const char* v) {
    // Variable-length UTF-8, which h5py reads back as str.
    Id tipo(comprobar_id(h5().H5Tcopy(H5T_C_S1), nombre), h5().H5Tclose);
    comprobar(h5().H5Tset_size(tipo, H5T_VARIABLE), nombre);
    comprobar(h5().H5Tset_cset(tipo, H5T_CSET_UTF8), nombre);
    atributo(objeto, nombre, tipo, tipo, v);
  }

  void conjunto(const std::string& ruta, const TramoPesos& t, const float* datos) {
    const std::string que = "dataset '" + ruta + "'";
    std::vector<hsize_t> dims(t.forma.begin(), t.forma.end());
    Id lcpl(comprobar_id(h5().H5Pcreate(H5P_LINK_CREATE), que), h5().H5Pclose);
    comprobar(h5().H5Pset_create_intermediate_group(lcpl, 1), que);
    Id espacio(comprobar_id(h5().H5Screate_simple(int(dims.size()), dims.data(), nullptr), que), h5().H5Sclose);
    Id d(comprobar_id(h5().H5Dcreate2(archivo_, ruta.c_str(), H5T_IEEE_F32LE, espacio, lcpl, H5P_DEFAULT, H5P_DEFAULT),
                      que),
         h5().H5Dclose);
    comprobar(h5().H5Dwrite(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, datos + t.inicio), que);
  }

 private:
  hid_t archivo_;
  std::string nombre_;
};

void escribir_red(hid_t archivo, const std::string& nombre, const RedLstm& red) {
  Escritor w(archivo, nombre);
  const ConfiguracionRed& c = red.configuracion();
  w.entero("/", "format_version", FORMATO_ARCHIVO_MODELO);

  w.grupo("configuracion");
  w.entero("configuracion", "vocabulario", c.vocabulario);
  w.entero("configuracion", "clases_salida", c.clases_salida);
  w.entero("configuracion", "longitud_secuencia", c.longitud_secuencia);
  w.entero("configuracion", "embedding_dim", c.embedding_dim);
  w.entero("configuracion", "unidades_capa_1", c.unidades_capa_1);
  w.entero("configuracion", "unidades_capa_2", c.unidades_capa_2);
  w.entero("configuracion", "unidades_densa", c.unidades_densa);
  w.real("configuracion", "tasa_dropout", c.tasa_dropout);
  w.real("configuracion", "factor_l2", c.factor_l2);

  w.grupo("compilacion");
  w.texto("compilacion", "loss", "sparse_categorical_crossentropy");
  w.texto("compilacion", "metric", "accuracy");
  w.texto("compilacion", "optimizer", "adam");
  w.real("compilacion", "learning_rate", c.tasa_aprendizaje);
  w.real("compilacion", "beta_1", c.beta_1);
  w.real("compilacion", "beta_2", c.beta_2);
  w.real("compilacion", "epsilon", c.epsilon);

  w.grupo("pesos");
  for (const auto& t : red.tramos()) w.conjunto("pesos/" + t.nombre, t, red.pesos().data());
  w.grupo("optimizador");
  w.entero("optimizador", "pasos", red.pasos_adam());
  for (const auto& t : red.tramos()) w.conjunto("optimizador/m/" + t.nombre, t, red.momento_1().data());
  for (const auto& t : red.tramos()) w.conjunto("optimizador/v/" + t.nombre, t, red.momento_2().data());
}

// The whole file, user block included, as the HDF5 library lays it out, built in memory
// (core driver, no backing store): the library never touches the disk, so a failing disk is
// reported by our own calls with the system's error text instead of the library's dump.
std::vector<char> imagen_red(const RedLstm& red, const std::string& nombre) {
  Id fcpl(h5().H5Pcreate(H5P_FILE_CREATE), h5().H5Pclose);
  Id fapl(h5().H5Pcreate(H5P_FILE_ACCESS), h5().H5Pclose);
  if (!fcpl.valido() || !fapl.valido() || h5().H5Pset_userblock(fcpl, BLOQUE_SELLO_MODELO) < 0 ||
      h5().H5Pset_fapl_core(fapl, std::size_t(1) << 20, 0) < 0) {
    fallar("cannot build " + nombre + ": " + error_hdf5());
  }
  Id archivo(h5().H5Fcreate(nombre.c_str(), H5F_ACC_TRUNC, fcpl, fapl), h5().H5Fclose);
  if (!archivo.valido()) fallar("cannot build " + nombre + ": " + error_hdf5());
  escribir_red(archivo, nombre, red);
  if (h5().H5Fflush(archivo, H5F_SCOPE_LOCAL) < 0) fallar("cannot build " + nombre + ": " + error_hdf5());
  // The image starts at the superblock; the user block in front of it is ours to fill.
  const ssize_t n = h5().H5Fget_file_image(archivo, nullptr, 0);
  if (n <= 0) fallar("cannot build " + nombre + ": " + error_hdf5());
  std::vector<char> bytes(BLOQUE_SELLO_MODELO + static_cast<std::size_t>(n), '\0');
  if (h5().H5Fget_file_image(archivo, bytes.data() + BLOQUE_SELLO_MODELO, static_cast<std::size_t>(n)) != n ||
      !archivo.cerrar())
    fallar("cannot build " + nombre + ": " + error_hdf5());
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Reading. Nothing is read into memory before its type and shape have been checked.

class Lector {
 public:
  Lector(hid_t archivo, std::string nombre) : archivo_(archivo), nombre_(std::move(nombre)) {}

  [[noreturn]] void fallar_en(const std::string& mensaje) const { fallar(nombre_ + ": " + mensaje); }

  // Whether every component of `ruta` exists, checked from the root down: H5Lexists on a
  // path whose parent is missing is an error, not "no".
  bool existe(const std::string& ruta) const {
    std::size_t fin = 0;
    while (fin != std::string::npos) {
      fin = ruta.find('/', fin + 1);
      const std::string prefijo = ruta.substr(0, fin);
      if (h5().H5Lexists(archivo_, prefijo.c_str(), H5P_DEFAULT) <= 0) {
        h5().H5Eclear2(H5E_DEFAULT);
        return false;
      }
    }
    return true;
  }

  // A scalar attribute of class `clase`, opened and checked.
  hid_t abrir_atributo(const char* objeto, const char* nombre, H5T_class_t clase, const char* tipo) const {
    const std::string que = std::string("attribute '") + objeto + ":" + nombre + "'";
    if (std::strcmp(objeto, "/") != 0 && !existe(objeto)) fallar_en(std::string("missing group '") + objeto + "'");
    htri_t hay = h5().H5Aexists_by_name(archivo_, objeto, nombre, H5P_DEFAULT);
    if (hay <= 0) {
      h5().H5Eclear2(H5E_DEFAULT);
      fallar_en("missing " + que);
    }
    hid_t a = h5().H5Aopen_by_name(archivo_, objeto, nombre, H5P_DEFAULT, H5P_DEFAULT);
    if (a < 0) fallar_en("cannot open " + que + ": " + error_hdf5());
    Id atr(a, h5().H5Aclose);
    Id t(h5().H5Aget_type(a), h5().H5Tclose);
    Id e(h5().H5Aget_space(a), h5().H5Sclose);
    if (!t.valido() || !e.valido()) fallar_en("cannot inspect " + que + ": " + error_hdf5());
    if (h5().H5Tget_class(t) != clase) fallar_en(que + " is not " + tipo);
    if (h5().H5Sget_simple_extent_type(e) != H5S_SCALAR) fallar_en(que + " is not a scalar");
    return atr.soltar();
  }

  long long entero(const char* objeto, const char* nombre, long long minimo, long long maximo) const {
    Id a(abrir_atributo(objeto, nombre, H5T_INTEGER, "an integer"), h5().H5Aclose);
    long long v = 0;
    if (h5().H5Aread(a, H5T_NATIVE_LLONG, &v) < 0)
      fallar_en(std::string("cannot read attribute '") + nombre + "': " + error_hdf5());
    if (v < minimo || v > maximo)
      fallar_en(std::string("attribute '") + objeto + ":" + nombre + "' = " + std::to_string(v) + " is outside [" +
                std::to_string(minimo) + ", " + std::to_string(maximo) + "]");
    return v;
  }

  double real(const char* objeto, const char* nombre) const {
    Id a(abrir_atributo(objeto, nombre, H5T_FLOAT, "a real"), h5().H5Aclose);
    double v = 0;
    if (h5().H5Aread(a, H5T_NATIVE_DOUBLE, &v) < 0)
      fallar_en(std::string("cannot read attribute '") + nombre + "': " + error_hdf5());
    return v;
  }

  std::string texto(const char* objeto, const char* nombre) const {
    Id a(abrir_atributo(objeto, nombre, H5T_STRING, "a string"), h5().H5Aclose);
    Id t(h5().H5Aget_type(a), h5().H5Tclose);
    const std::string que = std::string("attribute '") + objeto + ":" + nombre + "'";
    if (h5().H5Tis_variable_str(t) > 0) {
      Id memoria(h5().H5Tcopy(H5T_C_S1), h5().H5Tclose);
      h5().H5Tset_size(memoria, H5T_VARIABLE);
      h5().H5Tset_cset(memoria, h5().H5Tget_cset(t));
      char* v = nullptr;
      if (h5().H5Aread(a, memoria, &v) < 0) fallar_en("cannot read " + que + ": " + error_hdf5());
      std::string s = v ? std::string(v, strnlen(v, 4096)) : std::string();
      h5().H5free_memory(v);
      return s;
    }
    const std::size_t n = h5().H5Tget_size(t);
    if (n == 0 || n > 4096) fallar_en(que + " has an unreasonable length " + std::to_string(n));
    std::vector<char> buffer(n + 1, '\0');
    Id memoria(h5().H5Tcopy(t), h5().H5Tclose);
    if (h5().H5Aread(a, memoria, buffer.data()) < 0) fallar_en("cannot read " + que + ": " + error_hdf5());
    return std::string(buffer.data(), strnlen(buffer.data(), n));
  }

  // Reads the float32 dataset `ruta` of exactly the shape of `t` into datos[t.inicio ...].
  void conjunto(const std::string& ruta, const TramoPesos& t, float* datos) const {
    const std::string que = "dataset '" + ruta + "'";
    if (!existe(ruta)) fallar_en("missing " + que);
    H5O_info_t info;
    if (h5().H5Oget_info_by_name(archivo_, ruta.c_str(), &info, H5P_DEFAULT) < 0 || info.type != H5O_TYPE_DATASET)
      fallar_en(que + " is not a dataset");
    Id d(h5().H5Dopen2(archivo_, ruta.c_str(), H5P_DEFAULT), h5().H5Dclose);
    if (!d.valido()) fallar_en("cannot open " + que + ": " + error_hdf5());
    Id tipo(h5().H5Dget_type(d), h5().H5Tclose);
    Id espacio(h5().H5Dget_space(d), h5().H5Sclose);
    if (!tipo.valido() || !espacio.valido()) fallar_en("cannot inspect " + que + ": " + error_hdf5());
    if (h5().H5Tget_class(tipo) != H5T_FLOAT || h5().H5Tget_size(tipo) != 4) fallar_en(que + " is not float32");

    const std::vector<hsize_t> esperada(t.forma.begin(), t.forma.end());
    std::vector<hsize_t> hallada;
    if (h5().H5Sget_simple_extent_type(espacio) == H5S_SIMPLE) {
      const int rango = h5().H5Sget_simple_extent_ndims(espacio);
      if (rango < 0 || rango > H5S_MAX_RANK) fallar_en("cannot inspect " + que + ": " + error_hdf5());
      hallada.resize(std::size_t(rango));
      if (rango > 0) h5().H5Sget_simple_extent_dims(espacio, hallada.data(), nullptr);
    }
    if (hallada != esperada)
      fallar_en(que + " has shape " + forma_texto(hallada) + ", expected " + forma_texto(esperada));
    if (h5().H5Dread(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, datos + t.inicio) < 0)
      fallar_en("cannot read " + que + ": " + error_hdf5());
  }

 private:
  hid_t archivo_;
  std::string nombre_;
};

std::unique_ptr<RedLstm> leer_red(hid_t archivo, const std::string& nombre) {
  Lector r(archivo, nombre);
  const long long version = r.entero("/", "format_version", 0, 1LL << 40);
  if (version != FORMATO_ARCHIVO_MODELO)
    r.fallar_en("format_version " + std::to_string(version) + " is not supported (this build reads " +
                std::to_string(FORMATO_ARCHIVO_MODELO) + ")");

  ConfiguracionRed c;
  c.vocabulario = int(r.entero("configuracion", "vocabulario", 1, MAX_VOCABULARIO_RED));
  c.clases_salida = int(r.entero("configuracion", "clases_salida", 1, MAX_VOCABULARIO_RED));
  c.longitud_secuencia = int(r.entero("configuracion", "longitud_secuencia", 1, MAX_LONGITUD_SECUENCIA_RED));
  c.embedding_dim = int(r.entero("configuracion", "embedding_dim", 1, MAX_UNIDADES_RED));
  c.unidades_capa_1 = int(r.entero("configuracion", "unidades_capa_1", 1, MAX_UNIDADES_RED));
  c.unidades_capa_2 = int(r.entero("configuracion", "unidades_capa_2", 1, MAX_UNIDADES_RED));
  c.unidades_densa = int(r.entero("configuracion", "unidades_densa", 1, MAX_UNIDADES_RED));
  c.tasa_dropout = r.real("configuracion", "tasa_dropout");
  c.factor_l2 = r.real("configuracion", "factor_l2");

  for (auto [atributo, esperado] : {std::pair{"loss", "sparse_categorical_crossentropy"},
                                    std::pair{"metric", "accuracy"}, std::pair{"optimizer", "adam"}}) {
    const std::string v = r.texto("compilacion", atributo);
    if (v != esperado) r.fallar_en(std::string(atributo) + " '" + v + "' is not supported");
  }
  c.tasa_aprendizaje = r.real("compilacion", "learning_rate");
  c.beta_1 = r.real("compilacion", "beta_1");
  c.beta_2 = r.real("compilacion", "beta_2");
  c.epsilon = r.real("compilacion", "epsilon");
  if (std::string e = c.error_validacion(); !e.empty()) r.fallar_en(e);
  const long long pasos = r.entero("optimizador", "pasos", 0, 1LL << 53);

  auto red = std::make_unique<RedLstm>(c);
  for (const auto& t : red->tramos()) r.conjunto("pesos/" + t.nombre, t, red->pesos().data());
  for (const auto& t : red->tramos()) r.conjunto("optimizador/m/" + t.nombre, t, red->momento_1().data());
  for (const auto& t : red->tramos()) r.conjunto("optimizador/v/" + t.nombre, t, red->momento_2().data());
  red->fijar_pasos_adam(pasos);
  return red;
}

// ---------------------------------------------------------------------------------------------
// The seal in the user block

constexpr char kMagiaSello[] = "QUORVANE-MODEL-SEAL 1\n";
constexpr std::size_t kMaximoArchivo = std::size_t(1) << 30;  // far above any accepted network

// CRC-32 (the zlib/PNG polynomial, reflected). The whole 2.3 MB file is summed on every
// load, and the byte-at-a-time loop alone took longer than the HDF5 read of the arrays, so
// the bulk goes through carry-less multiplication where the processor has it (folding four
// 16-byte lanes at a time, then a Barrett reduction: Gopal et al., "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ", Intel 2009) and otherwise eight bytes per step
// ("slicing by 8"). Both work on the register before its final inversion.

std::uint32_t crc32_tablas(std::uint32_t c, const unsigned char* p, std::size_t n) {
  using Tablas = std::array<std::array<std::uint32_t, 256>, 8>;
  static const Tablas tablas = [] {
    Tablas t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? 0xEDB88320u ^ (r >> 1) : r >> 1;
      t[0][i] = r;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
      for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  static_assert(std::endian::native == std::endian::little, "the words are read little-endian");
  for (; n >= 8; n -= 8, p += 8) {
    std::uint32_t bajo = 0, alto = 0;
    std::memcpy(&bajo, p, 4);
    std::memcpy(&alto, p + 4, 4);
    bajo ^= c;
    c = tablas[7][bajo & 0xFF] ^ tablas[6][(bajo >> 8) & 0xFF] ^ tablas[5][(bajo >> 16) & 0xFF] ^
        tablas[4][bajo >> 24] ^ tablas[3][alto & 0xFF] ^ tablas[2][(alto >> 8) & 0xFF] ^
        tablas[1][(alto >> 16) & 0xFF] ^ tablas[0][alto >> 24];
  }
  for (; n > 0; --n, ++p) c = tablas[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

#if defined(__x86_64__)
// n >= 64 and a multiple of 16. The constants are x^k mod P for the fold distances
// (bit-reflected, as the paper gives them for this polynomial) and P with its Barrett
// quotient.
// Lambdas would not inherit the target attribute (a portable build has no PCLMUL by
// default), so the two steps are functions of their own.
__attribute__((target("pclmul,sse4.1"))) inline __m128i cargar(const unsigned char* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}
// x·x^(k+64) + x·x^k + the next 16 bytes: x carried forward by the distance k stands for.
__attribute__((target("pclmul,sse4.1"))) inline __m128i plegar(__m128i x, __m128i k, __m128i siguiente) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), siguiente);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc32_pclmul(std::uint32_t c, const unsigned char* p,
                                                                    std::size_t n) {
  const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
  const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124LL);
  const __m128i poli = _mm_set_epi64x(0x01f7011641LL, 0x01db710641LL);
  __m128i x1 = _mm_xor_si128(cargar(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x2 = cargar(p + 16), x3 = cargar(p + 32), x4 = cargar(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    x1 = plegar(x1, k1k2, cargar(p));
    x2 = plegar(x2, k1k2, cargar(p + 16));
    x3 = plegar(x3, k1k2, cargar(p + 32));
    x4 = plegar(x4, k1k2, cargar(p + 48));
  }
  x1 = plegar(x1, k3k4, x2);
  x1 = plegar(x1, k3k4, x3);
  x1 = plegar(x1, k3k4, x4);
  for (; n >= 16; n -= 16, p += 16) x1 = plegar(x1, k3k4, cargar(p));

  // 128 bits to 64, then Barrett reduction to 32.
  const __m128i mascara = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mascara), k5k0, 0x00), _mm_srli_si128(x1, 4));
  __m128i x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, mascara), poli, 0x10);
  x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, mascara), poli, 0x00);
  x1 = _mm_xor_si128(x1, x2b);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool hay_pclmul() {
  static const bool hay = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return hay;
}
#endif

// The seal's text: magic line, then "length <n>" and "crc32 <8 hex digits>", zero padded.
std::string texto_sello(std::size_t longitud, std::uint32_t suma) {
  char linea[96];
  std::snprintf(linea, sizeof linea, "%slength %zu\ncrc32 %08x\n", kMagiaSello, longitud, static_cast<unsigned>(suma));
  std::string sello(linea);
  sello.resize(BLOQUE_SELLO_MODELO, '\0');
  return sello;
}

// The whole regular file open on `fd` in memory, refusing sizes no saved network can have.
// Leaves `fd` open.
std::vector<char> leer_descriptor(int fd, const std::string& nombre) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fallar(nombre + " is not a regular file");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaximoArchivo) {
    fallar(nombre + " is " + std::to_string(st.st_size) + " bytes, far larger than any model file");
  }
  std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t leidos = 0;
  while (leidos < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + leidos, bytes.size() - leidos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank while being read: what was read is checked below
    leidos += static_cast<std::size_t>(n);
  }
  bytes.resize(leidos);
  return bytes;
}

std::vector<char> leer_bytes(const fs::path& origen, const std::string& nombre) {
  const int fd = ::open(origen.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fallar(nombre + ": " + std::generic_category().message(errno));
  try {
    std::vector<char> bytes = leer_descriptor(fd, nombre);
    ::close(fd);
    return bytes;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// Writes all of `bytes`, retrying short writes. Returns 0 or the errno of the failure.
int escribir_todo(const OperacionesArchivo& ops, int fd, const std::vector<char>& bytes) {
  std::size_t hecho = 0;
  while (hecho < bytes.size()) {
    const long n = ops.escribir(fd, bytes.data() + hecho, bytes.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    hecho += static_cast<std::size_t>(n);
  }
  return 0;
}

// Refuses a sealed file that no longer matches its seal, and says whether the file carries a
// seal at all: one without (written by another HDF5 tool) goes on to the isolated read.
bool comprobar_sello(const std::vector<char>& bytes, const std::string& nombre) {
  const std::size_t magia = sizeof kMagiaSello - 1;
  if (bytes.size() < magia || std::memcmp(bytes.data(), kMagiaSello, magia) != 0) return false;
  std::size_t longitud = 0;
  unsigned suma = 0;
  const std::string cabecera(bytes.data(), std::min(bytes.size(), BLOQUE_SELLO_MODELO));
  if (bytes.size() < BLOQUE_SELLO_MODELO ||
      std::sscanf(cabecera.c_str() + magia, "length %zu\ncrc32 %8x\n", &longitud, &suma) != 2) {
    fallar(nombre + " is damaged: its seal is cut short or unreadable");
  }
  const std::size_t resto = bytes.size() - BLOQUE_SELLO_MODELO;
  if (longitud != resto) {
    fallar(nombre + " is damaged: it holds " + std::to_string(resto) + " bytes after its seal, saved with " +
           std::to_string(longitud) + " (cut short or grown since it was saved)");
  }
  if (crc32_modelo(bytes.data() + BLOQUE_SELLO_MODELO, resto) != suma) {
    fallar(nombre + " is damaged: its contents no longer match the checksum they were saved with");
  }
  return true;
}

// The library reads the caller's bytes where they are instead of copying them twice (into
// the property list, then into the open file): its allocation hands back our buffer, and
// its copy between the two is a no-op. Safe only for a read-only open, which never writes
// or resizes the image.
struct ImagenPrestada {
  const char* datos;
  std::size_t tamano;
};

void* prestar(std::size_t n, H5FD_file_image_op_t, void* u) {
  const auto* imagen = static_cast<const ImagenPrestada*>(u);
  return n == imagen->tamano ? const_cast<char*>(imagen->datos) : nullptr;
}
void* copiar_prestada(void* destino, const void* origen, std::size_t n, H5FD_file_image_op_t, void*) {
  if (destino != origen) std::memmove(destino, origen, n);
  return destino;
}
void* no_crecer(void*, std::size_t, H5FD_file_image_op_t, void*) { return nullptr; }
herr_t no_liberar(void*, H5FD_file_image_op_t, void*) { return 0; }
void* misma_imagen(void* u) { return u; }
herr_t nada_que_liberar(void*) { return 0; }

// Opens an in-memory image of an HDF5 file, read only, over `imagen`'s bytes, which must
// outlive the returned file.
hid_t abrir_imagen(ImagenPrestada& imagen, const std::string& nombre) {
  H5FD_file_image_callbacks_t llamadas{prestar,      copiar_prestada, no_crecer, no_liberar,
                                       misma_imagen, nada_que_liberar, &imagen};
  Id fapl(h5().H5Pcreate(H5P_FILE_ACCESS), h5().H5Pclose);
  if (!fapl.valido() || h5().H5Pset_fapl_core(fapl, 1 << 20, 0) < 0 ||
      h5().H5Pset_file_image_callbacks(fapl, &llamadas) < 0 ||
      h5().H5Pset_file_image(fapl, const_cast<char*>(imagen.datos), imagen.tamano) < 0) {
    fallar("cannot prepare to read " + nombre + ": " + error_hdf5());
  }
  // The in-memory driver refuses an image whose name exists as a file, relative to the
  // working folder; nothing can exist below /dev/null, so the name is one no file can have.
  const hid_t archivo = h5().H5Fopen("/dev/null/imagen-del-modelo.h5", H5F_ACC_RDONLY, fapl);
  if (archivo < 0) fallar(nombre + " is not a readable HDF5 file (" + error_hdf5() + ")");
  return archivo;
}

std::unique_ptr<RedLstm> leer_imagen(const std::vector<char>& bytes, const std::string& nombre) {
  if (bytes.empty()) fallar(nombre + " is not a readable HDF5 file (the file is empty)");
  ImagenPrestada imagen{bytes.data(), bytes.size()};
  Id archivo(abrir_imagen(imagen, nombre), h5().H5Fclose);
  return leer_red(archivo, nombre);
}

// The isolated read runs in a new image of this same executable (/proc/self/exe), started
// with a marker argument, not in a plain fork: a forked copy of a process with threads keeps
// every lock another thread held at that instant (the allocator's under the sanitizers, the
// dynamic loader's), and a child that needs one of them waits for ever. The new image takes
// the marker in its own initialisers (glibc passes them argc and argv), before main and before
// anything main would start, so any executable that links this loader (the program, its tests,
// its tools) checks files for itself. The bytes arrive on descriptor 3 (an in-memory file);
// a refusal's message goes back on descriptor 4.
constexpr char kMarcaComprobacion[] = "--comprobar-modelo-aislado";
constexpr int kFdImagen = 3;
constexpr int kFdInforme = 4;

// The checking process's whole life: the limit on processor time, the read, its verdict as
// the exit status (0 read whole, 3 refused with a message, 4 anything else), and _exit
// without the executable's main or exit handlers.
void atender_comprobacion(int argc, char** argv, char**) {
  if (argc != 4 || std::strcmp(argv[1], kMarcaComprobacion) != 0) return;
  const rlim_t segundos = static_cast<rlim_t>(std::max(1L, std::strtol(argv[3], nullptr, 10)));
  const rlimit cpu{segundos, segundos + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
  const rlimit sin_volcado{0, 0};  // a crash on a damaged file leaves no core file behind
  ::setrlimit(RLIMIT_CORE, &sin_volcado);
  int codigo = 0;
  try {
    if (std::string e = preparar_hdf5(); !e.empty()) throw std::runtime_error(e);
    leer_imagen(leer_descriptor(kFdImagen, argv[2]), argv[2]);
  } catch (const std::exception& e) {
    const std::string m = e.what();
    [[maybe_unused]] ssize_t n = ::write(kFdInforme, m.data(), std::min<std::size_t>(m.size(), 4000));
    codigo = 3;
  } catch (...) {
    codigo = 4;
  }
  ::_exit(codigo);
}

[[gnu::used, gnu::section(".init_array")]] void (*entrada_comprobacion)(int, char**, char**) =
    atender_comprobacion;

// A descriptor at 5 or above, close-on-exec, so that placing the two on 3 and 4 in the child
// can never overwrite one with the other. Closes `fd`.
int por_encima_de_4(int fd) {
  if (fd < 0 || fd > kFdInforme) return fd;
  const int alto = ::fcntl(fd, F_DUPFD_CLOEXEC, kFdInforme + 1);
  const int e = errno;
  ::close(fd);
  errno = e;
  return alto;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { cerrar(); }
  int fd() const { return fd_; }
  int soltar() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void tomar(int fd) {
    cerrar();
    fd_ = fd;
  }
  void cerrar() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Starts the checking process on `bytes`; returns its pid, and the read end of its report
// in `informe`. Throws with the reason when it cannot be started.
pid_t iniciar_comprobacion(const std::vector<char>& bytes, const std::string& nombre, long long segundos,
                           Descriptor& informe) {
  const auto error = [](const char* que) { return std::string(que) + ": " + std::generic_category().message(errno); };
  Descriptor imagen(por_encima_de_4(::memfd_create("modelo-a-comprobar", MFD_CLOEXEC)));
  if (imagen.fd() < 0) throw std::runtime_error(error("cannot hold the file for the check"));
  if (const int e = escribir_todo(operaciones_archivo_reales(), imagen.fd(), bytes); e != 0) {
    errno = e;
    throw std::runtime_error(error("cannot hold the file for the check"));
  }
  if (::lseek(imagen.fd(), 0, SEEK_SET) != 0) throw std::runtime_error(error("cannot hold the file for the check"));
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) throw std::runtime_error(error("cannot start the process that reads it"));
  Descriptor lectura(por_encima_de_4(tubo[0]));
  Descriptor escritura(por_encima_de_4(tubo[1]));
  if (lectura.fd() < 0 || escritura.fd() < 0) throw std::runtime_error(error("cannot start the process that reads it"));

  posix_spawn_file_actions_t acciones;
  posix_spawnattr_t atributos;
  posix_spawn_file_actions_init(&acciones);
  posix_spawnattr_init(&atributos);
  posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&acciones, imagen.fd(), kFdImagen);
  posix_spawn_file_actions_adddup2(&acciones, escritura.fd(), kFdInforme);
  posix_spawn_file_actions_addclosefrom_np(&acciones, kFdInforme + 1);
  // The limit on processor time ends the check with SIGXCPU, whatever this process does with
  // that signal; and no signal this thread blocks stays blocked there.
  sigset_t por_defecto, vacio;
  sigemptyset(&por_defecto);
  sigaddset(&por_defecto, SIGXCPU);
  sigemptyset(&vacio);
  posix_spawnattr_setsigdefault(&atributos, &por_defecto);
  posix_spawnattr_setsigmask(&atributos, &vacio);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const std::string texto_segundos = std::to_string(std::max(1LL, segundos));
  std::string marca = kMarcaComprobacion, nombre_arg = nombre, programa = "quorvane-comprobar-modelo";
  char* argv[] = {programa.data(), marca.data(), nombre_arg.data(), const_cast<char*>(texto_segundos.c_str()), nullptr};
  pid_t hijo = -1;
  const int r = ::posix_spawn(&hijo, "/proc/self/exe", &acciones, &atributos, argv, environ);
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  if (r != 0) {
    throw std::runtime_error("cannot start the process that reads it: " + std::generic_category().message(r));
  }
  informe.tomar(lectura.soltar());
  return hijo;
}

// Reads the image in a separate process first. The process reports a refusal's message
// through a pipe; a crash (signal) or a read that never ends stays in that process. A read
// that loops is told apart from a machine too busy to run it by processor time: it may use
// `limites.procesador` of it (RLIMIT_CPU, then SIGXCPU), which no load of the machine
// changes; the wall-clock limit, far longer, only ends a check that could not run.
void leer_en_proceso_aparte(const std::vector<char>& bytes, const std::string& nombre,
                            const LimitesComprobacion& limites) {
  const auto no_comprobado = [&nombre](const std::string& por_que) {
    throw ErrorComprobacionModelo(nombre + " could not be checked (" + por_que +
                                  "); it is kept as it is and not replaced until the next start");
  };
  Descriptor informe;
  pid_t hijo = -1;
  try {
    hijo = iniciar_comprobacion(bytes, nombre, limites.procesador.count(), informe);
  } catch (const std::runtime_error& e) {
    no_comprobado(e.what());
  }
  std::string mensaje;
  bool a_tiempo = true;
  const auto fin = std::chrono::steady_clock::now() + limites.reloj;
  for (;;) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (resta.count() <= 0) {
      a_tiempo = false;
      break;
    }
    pollfd p{informe.fd(), POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(resta.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    char trozo[512];
    const ssize_t n = ::read(informe.fd(), trozo, sizeof trozo);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the process is done: its end of the pipe closed
    mensaje.append(trozo, static_cast<std::size_t>(n));
  }
  informe.cerrar();
  if (!a_tiempo) ::kill(hijo, SIGKILL);
  int estado = 0;
  while (::waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
  }
  if (!a_tiempo) {
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(limites.reloj).count();
    no_comprobado("the read did not end within " + std::to_string(s) + " s; the machine may be too busy");
  }
  if (WIFSIGNALED(estado) && WTERMSIG(estado) == SIGXCPU) {
    fallar(nombre + " could not be read: the HDF5 library did not finish reading it within " +
           std::to_string(limites.procesador.count()) + " s of processor time");
  }
  if (WIFSIGNALED(estado)) {
    fallar(nombre + " is damaged: the HDF5 library failed on it (" + ::strsignal(WTERMSIG(estado)) + ")");
  }
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    if (WIFEXITED(estado) && WEXITSTATUS(estado) == 3 && !mensaje.empty()) fallar(mensaje);
    fallar(nombre + " is damaged: reading it failed (status " + std::to_string(WEXITSTATUS(estado)) + ")");
  }
}

std::string texto_errno(int e) { return std::generic_category().message(e); }

// ---------------------------------------------------------------------------------------------
// Temporaries. A save holds an open-file-description lock (F_OFD_SETLK) on its temporary
// from creating it until the rename. Such a lock belongs to our descriptor alone: unlike a
// classic fcntl lock it is not dropped when the same process closes another descriptor of
// the file, and it conflicts with other descriptors even within one process. It ends with
// its holder, whatever the reason, and it is not fooled by a pid used again by an unrelated
// process, which a test on the pid in the name would be. Where a file system has no such
// locks, the pid in the name decides: only a writer that no longer exists (ESRCH) loses
// its temporary.

bool bloquear(int fd) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

bool cerrojo_ocupado(int e) { return e == EAGAIN || e == EACCES; }

// The pid a temporary's name carries ("<name>.tmp-<pid>" or "<name>.tmp-<pid>-<n>"), or -1.
pid_t pid_de_temporal(const std::string& nombre, const std::string& prefijo) {
  const std::string resto = nombre.substr(prefijo.size());
  char* fin = nullptr;
  const long v = std::strtol(resto.c_str(), &fin, 10);
  if (fin == resto.c_str() || (*fin != '\0' && *fin != '-') || v <= 0) return -1;
  return static_cast<pid_t>(v);
}

void borrar_si_abandonado(const fs::path& ruta, const std::string& prefijo) {
  const int fd = ::open(ruta.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  bool abandonado = false;
  if (bloquear(fd)) {
    abandonado = true;  // removed while we hold the lock; see abrir_temporal for the writer's side
  } else if (!cerrojo_ocupado(errno)) {
    const pid_t pid = pid_de_temporal(ruta.filename().string(), prefijo);
    abandonado = pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
  }
  if (abandonado) ::unlink(ruta.c_str());
  ::close(fd);
}

// Creates and locks this save's temporary beside `objetivo`. A cleaner may have removed the
// name between our open and our lock, so the name must still lead to the file we locked;
// a name locked by someone else (a writer with our pid in another pid namespace) is
// skipped. The file is emptied only once it is ours. Returns -1 with errno set on failure.
int abrir_temporal(const OperacionesArchivo& ops, const fs::path& objetivo, fs::path& temporal) {
  for (int intento = 0; intento < 20; ++intento) {
    // Appended piece by piece: GCC 12 misjudges `"literal" + std::string&&` (-Wrestrict).
    std::string sufijo = ".tmp-";
    sufijo += std::to_string(::getpid());
    if (intento > 0) {
      sufijo += '-';
      sufijo += std::to_string(intento);
    }
    temporal = objetivo;
    temporal += sufijo;
    const int fd = ops.abrir(temporal.c_str());
    if (fd < 0) return -1;
    if (!bloquear(fd)) {
      const int e = errno;
      if (cerrojo_ocupado(e)) {
        ::close(fd);
        continue;
      }
      // No such locks here: cleaners judge by the pid in the name instead.
    }
    struct stat nuestro {}, nombrado {};
    if (::fstat(fd, &nuestro) == 0 && ::stat(temporal.c_str(), &nombrado) == 0 && nuestro.st_dev == nombrado.st_dev &&
        nuestro.st_ino == nombrado.st_ino) {
      if (::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(temporal.c_str());
        errno = e;
        return -1;
      }
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Refused files. The start-up load records what it refused; the first save acts on it, but
// only while the file on disk is still the one refused (same inode, size and modification
// time): a file another instance has saved since is replaced as usual.

struct Rechazo {
  MotivoRechazo motivo;
  dev_t dispositivo;
  ino_t nodo;
  off_t tamano;
  timespec modificado;
};

std::mutex cerrojo_rechazos;
std::map<std::string, Rechazo> rechazos;  // by absolute, resolved path

std::string clave_rechazo(const fs::path& objetivo) {
  std::error_code ec;
  fs::path absoluta = fs::absolute(objetivo, ec);
  return (ec ? objetivo : absoluta).lexically_normal().string();
}

bool mismo_archivo(const Rechazo& r, const struct stat& st) {
  return r.dispositivo == st.st_dev && r.nodo == st.st_ino && r.tamano == st.st_size &&
         r.modificado.tv_sec == st.st_mtim.tv_sec && r.modificado.tv_nsec == st.st_mtim.tv_nsec;
}

// The refusal that still applies to the file at `objetivo`, if any.
const Rechazo* rechazo_vigente(const fs::path& objetivo, Rechazo& copia) {
  struct stat st {};
  if (::stat(objetivo.c_str(), &st) != 0) return nullptr;
  std::lock_guard<std::mutex> cerrojo(cerrojo_rechazos);
  auto it = rechazos.find(clave_rechazo(objetivo));
  if (it == rechazos.end() || !mismo_archivo(it->second, st)) return nullptr;
  copia = it->second;
  return &copia;
}

void olvidar_rechazo(const fs::path& objetivo) {
  std::lock_guard<std::mutex> cerrojo(cerrojo_rechazos);
  rechazos.erase(clave_rechazo(objetivo));
}

std::string prefijo_apartado(const fs::path& objetivo) { return objetivo.filename().string() + ".rechazado-"; }

fs::path carpeta_de(const fs::path& p) {
  fs::path c = p.parent_path();
  return c.empty() ? fs::path(".") : c;
}

// Moves the refused file aside as "<name>.rechazado-<UTC yyyymmdd-hhmmss>[-n]".
fs::path apartar(const OperacionesArchivo& ops, const fs::path& objetivo, const std::string& nombre) {
  const std::time_t ahora = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&ahora, &utc);
  char sello[32];
  std::strftime(sello, sizeof sello, "%Y%m%d-%H%M%S", &utc);
  fs::path apartado;
  for (int n = 1;; ++n) {
    std::string copia = prefijo_apartado(objetivo);
    copia += sello;
    if (n > 1) {
      copia += '-';
      copia += std::to_string(n);
    }
    apartado = carpeta_de(objetivo) / copia;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(apartado, ec)) || n > 99) break;
  }
  if (ops.renombrar(objetivo.c_str(), apartado.c_str()) != 0)
    fallar("cannot keep the refused " + nombre + " aside: " + texto_errno(errno));
  return apartado;
}

// Keeps only the newest COPIAS_RECHAZADAS_MODELO refused copies; the names sort by time.
void podar_apartados(const fs::path& objetivo) {
  const std::string prefijo = prefijo_apartado(objetivo);
  std::vector<fs::path> copias;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta_de(objetivo), ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code ec2;
    if (it->path().filename().string().rfind(prefijo, 0) == 0 && it->is_regular_file(ec2)) copias.push_back(it->path());
  }
  if (copias.size() <= std::size_t(COPIAS_RECHAZADAS_MODELO)) return;
  // "...-203012" before "...-203012-2": a longer name with the same stem is the later one.
  std::sort(copias.begin(), copias.end(), [](const fs::path& a, const fs::path& b) {
    const std::string x = a.filename().string(), y = b.filename().string();
    return x.size() != y.size() && x.compare(0, std::min(x.size(), y.size()), y, 0, std::min(x.size(), y.size())) == 0
               ? x.size() < y.size()
               : x < y;
  });
  for (std::size_t i = 0; i + COPIAS_RECHAZADAS_MODELO < copias.size(); ++i) fs::remove(copias[i], ec);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::uint32_t crc32_modelo(const char* datos, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(datos);
  std::uint32_t c = 0xFFFFFFFFu;
#if defined(__x86_64__)
  if (n >= 64 && hay_pclmul()) {
    const std::size_t bloque = n & ~std::size_t(15);
    c = crc32_pclmul(c, p, bloque);
    p += bloque;
    n -= bloque;
  }
#endif
  return crc32_tablas(c, p, n) ^ 0xFFFFFFFFu;
}

const OperacionesArchivo& operaciones_archivo_reales() {
  static const OperacionesArchivo reales{
      [](const char* ruta) { return ::open(ruta, O_WRONLY | O_CREAT | O_CLOEXEC, 0666); },
      [](int fd, const void* datos, std::size_t n) { return static_cast<long>(::write(fd, datos, n)); },
      [](int fd) { return ::fsync(fd); },
      [](const char* de, const char* a) { return ::rename(de, a); },
      [](const char* carpeta) {
        const int fd = ::open(carpeta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        const int r = ::fsync(fd);
        const int e = errno;
        ::close(fd);
        errno = e;
        return r;
      },
  };
  return reales;
}

fs::path resolver_destino_modelo(const fs::path& destino) {
  fs::path p = destino;
  // As many links as the kernel follows; a longer chain or a loop is left to the save's own
  // calls, which report it (ELOOP).
  for (int i = 0; i < 40; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    const fs::path enlace = fs::read_symlink(p, ec);
    if (ec) return p;
    p = enlace.is_absolute() ? enlace : carpeta_de(p) / enlace;
  }
  return p;
}

void marcar_modelo_rechazado(const fs::path& archivo, MotivoRechazo motivo) noexcept {
  try {
    const fs::path objetivo = resolver_destino_modelo(archivo);
    struct stat st {};
    // Only a regular file with something in it is worth keeping (a directory at the path
    // cannot be replaced anyway).
    if (::stat(objetivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return;
    std::lock_guard<std::mutex> cerrojo(cerrojo_rechazos);
    rechazos[clave_rechazo(objetivo)] = Rechazo{motivo, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  } catch (...) {
    // Out of memory: the file is then replaced like any other, as before this record existed.
  }
}

void borrar_temporales_modelo(const fs::path& destino) {
  const fs::path objetivo = resolver_destino_modelo(destino);
  const std::string prefijo = objetivo.filename().string() + ".tmp-";
  std::error_code ec;
  fs::directory_iterator it(carpeta_de(objetivo), ec), fin;
  for (; !ec && it != fin; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    std::error_code ec2;
    if (n.rfind(prefijo, 0) == 0 && it->is_regular_file(ec2)) borrar_si_abandonado(it->path(), prefijo);
  }
}

ResultadoGuardado guardar_modelo(const RedLstm& red, const fs::path& destino, const OperacionesArchivo& ops) {
  const std::string nombre = entre_comillas(destino);
  if (std::string e = preparar_hdf5(); !e.empty()) fallar("cannot save " + nombre + ": " + e);
  const fs::path objetivo = resolver_destino_modelo(destino);
  struct stat st {};
  if (::stat(objetivo.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fallar("cannot replace " + nombre + ": " + texto_errno(EISDIR));
    if (!S_ISREG(st.st_mode)) fallar("cannot replace " + nombre + ": it is not a regular file");
  } else if (errno != ENOENT) {
    fallar("cannot replace " + nombre + ": " + texto_errno(errno));
  }
  Rechazo copia{};
  const Rechazo* rechazo = rechazo_vigente(objetivo, copia);
  if (rechazo && rechazo->motivo == MotivoRechazo::sin_comprobar)
    fallar("cannot replace " + nombre + ": it could not be checked when the program started, so it is kept as it is "
           "until the next start");

  borrar_temporales_modelo(objetivo);
  std::vector<char> bytes = imagen_red(red, nombre);
  const std::size_t resto = bytes.size() - BLOQUE_SELLO_MODELO;
  const std::string sello = texto_sello(resto, crc32_modelo(bytes.data() + BLOQUE_SELLO_MODELO, resto));
  std::memcpy(bytes.data(), sello.data(), BLOQUE_SELLO_MODELO);

  fs::path temporal;
  const int fd = abrir_temporal(ops, objetivo, temporal);
  if (fd < 0) fallar("cannot write " + nombre + ": " + texto_errno(errno));
  // The descriptor, and with it the lock, stays open until the rename: a cleaner must not
  // take the temporary away between the sync and the rename.
  const auto abandonar = [&](const std::string& mensaje) {
    ::unlink(temporal.c_str());
    ::close(fd);
    fallar(mensaje);
  };
  if (const int e = escribir_todo(ops, fd, bytes); e != 0) abandonar("cannot write " + nombre + ": " + texto_errno(e));
  if (ops.sincronizar(fd) != 0) abandonar("cannot write " + nombre + ": " + texto_errno(errno));

  ResultadoGuardado resultado;
  if (rechazo) {
    try {
      resultado.apartado = apartar(ops, objetivo, nombre);
    } catch (const std::exception& e) {
      abandonar(e.what());
    }
    olvidar_rechazo(objetivo);
  }
  if (ops.renombrar(temporal.c_str(), objetivo.c_str()) != 0)
    abandonar("cannot replace " + nombre + ": " + texto_errno(errno));
  ::close(fd);
  // The rename is durable only once the folder itself is on disk. The new file is whole
  // either way, so a folder that cannot be synced (some file systems) is not a failure.
  ops.sincronizar_carpeta(carpeta_de(objetivo).c_str());
  if (!resultado.apartado.empty()) podar_apartados(objetivo);
  return resultado;
}

void sellar_modelo(const fs::path& archivo) {
  const std::string nombre = entre_comillas(archivo);
  std::vector<char> bytes = leer_bytes(archivo, nombre);
  if (bytes.size() < BLOQUE_SELLO_MODELO) fallar("cannot seal " + nombre + ": it has no user block");
  const std::string sello =
      texto_sello(bytes.size() - BLOQUE_SELLO_MODELO, crc32_modelo(bytes.data() + BLOQUE_SELLO_MODELO, bytes.size() - BLOQUE_SELLO_MODELO));
  const int fd = ::open(archivo.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) fallar("cannot seal " + nombre + ": " + texto_errno(errno));
  const ssize_t n = ::pwrite(fd, sello.data(), sello.size(), 0);
  const int error_escritura = n < 0 ? errno : 0;
  const bool sincronizado = n == static_cast<ssize_t>(sello.size()) && ::fsync(fd) == 0;
  const int error_sync = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(sello.size())) {
    std::string motivo = n < 0 ? texto_errno(error_escritura) : std::string("short write");
    fallar("cannot seal " + nombre + ": " + motivo);
  }
  if (!sincronizado) fallar("cannot sync " + nombre + ": " + texto_errno(error_sync));
}

std::unique_ptr<RedLstm> leer_modelo_en_memoria(const std::vector<char>& bytes, const std::string& nombre) {
  const std::string citado = entre_comillas(nombre);
  if (std::string e = preparar_hdf5(); !e.empty()) throw ErrorComprobacionModelo(citado + " could not be read: " + e);
  comprobar_sello(bytes, citado);
  return leer_imagen(bytes, citado);
}

std::unique_ptr<RedLstm> cargar_modelo(const fs::path& origen, const LimitesComprobacion& limites) {
  const std::string nombre = entre_comillas(origen);
  // Without the library nothing is known about the file: it is kept, not set aside.
  if (std::string e = preparar_hdf5(); !e.empty()) throw ErrorComprobacionModelo(nombre + " could not be read: " + e);
  std::error_code ec;
  const auto estado = fs::status(origen, ec);
  if (ec) fallar(nombre + ": " + ec.message());
  if (fs::is_directory(estado)) fallar(nombre + " is a directory");
  if (!fs::is_regular_file(estado)) fallar(nombre + " is not a regular file");
  // One read of the bytes: the seal, the child and this process all see the same file even
  // if it changes on disk meanwhile.
  const std::vector<char> bytes = leer_bytes(origen, nombre);
  // A file that matches its seal is what our own saver wrote, byte for byte: this process
  // reads it at once. Only files without a seal go through the child first.
  if (!comprobar_sello(bytes, nombre)) leer_en_proceso_aparte(bytes, nombre, limites);
  return leer_imagen(bytes, nombre);
}

}  // namespace quorvane
