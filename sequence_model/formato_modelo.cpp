#include "sequence_model/formato_modelo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "sequence_model/biblioteca_hdf5.h"
#include "sequence_model/sello_modelo.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fallar(const std::string& mensaje) { throw std::runtime_error(mensaje); }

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
  return texto.empty() ? std::string("error de HDF5 sin descripción") : texto;
}

std::string forma_texto(const std::vector<hsize_t>& forma) {
  std::string s = "(";
  for (std::size_t i = 0; i < forma.size(); ++i) {
    if (i > 0) s += ", ";
    s += std::to_string(forma[i]);
  }
  s += forma.size() == 1 ? ",)" : ")";
  return s;
}

// ---------------------------------------------------------------------------------------------
// Writing

class Escritor {
 public:
  Escritor(hid_t archivo, std::string nombre) : archivo_(archivo), nombre_(std::move(nombre)) {}

  void comprobar(herr_t r, const std::string& que) const {
    if (r < 0) fallar("no se pudo escribir " + que + " en " + nombre_ + ": " + error_hdf5());
  }
  hid_t comprobar_id(hid_t id, const std::string& que) const {
    if (id < 0) fallar("no se pudo escribir " + que + " en " + nombre_ + ": " + error_hdf5());
    return id;
  }

  void grupo(const char* ruta) {
    Id g(comprobar_id(h5().H5Gcreate2(archivo_, ruta, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), ruta), h5().H5Gclose);
  }

  template <typename V>
  void atributo(const char* objeto, const char* nombre, hid_t tipo_archivo, hid_t tipo_memoria, const V& valor) {
    const std::string que = std::string("el atributo '") + nombre + "'";
    Id o(comprobar_id(h5().H5Oopen(archivo_, objeto, H5P_DEFAULT), que), h5().H5Oclose);
    Id espacio(comprobar_id(h5().H5Screate(H5S_SCALAR), que), h5().H5Sclose);
    Id a(comprobar_id(h5().H5Acreate2(o, nombre, tipo_archivo, espacio, H5P_DEFAULT, H5P_DEFAULT), que), h5().H5Aclose);
    comprobar(h5().H5Awrite(a, tipo_memoria, &valor), que);
  }
  void entero(const char* objeto, const char* nombre, long long v) {
    atributo(objeto, nombre, h5().H5T_STD_I64LE_g, h5().H5T_NATIVE_LLONG_g, v);
  }
  void real(const char* objeto, const char* nombre, double v) {
    atributo(objeto, nombre, h5().H5T_IEEE_F64LE_g, h5().H5T_NATIVE_DOUBLE_g, v);
  }
  void texto(const char* objeto, const char* nombre, const char* v) {
    // Variable-length UTF-8, which h5py reads back as str.
    const std::string que = std::string("el atributo '") + nombre + "'";
    Id tipo(comprobar_id(h5().H5Tcopy(h5().H5T_C_S1_g), que), h5().H5Tclose);
    comprobar(h5().H5Tset_size(tipo, H5T_VARIABLE), que);
    comprobar(h5().H5Tset_cset(tipo, H5T_CSET_UTF8), que);
    atributo(objeto, nombre, tipo, tipo, v);
  }

  void conjunto(const std::string& ruta, const TramoPesos& t, const float* datos) {
    const std::string que = "el conjunto de datos '" + ruta + "'";
    std::vector<hsize_t> dims(t.forma.begin(), t.forma.end());
    Id lcpl(comprobar_id(h5().H5Pcreate(h5().H5P_CLS_LINK_CREATE_ID_g), que), h5().H5Pclose);
    comprobar(h5().H5Pset_create_intermediate_group(lcpl, 1), que);
    Id espacio(comprobar_id(h5().H5Screate_simple(int(dims.size()), dims.data(), nullptr), que), h5().H5Sclose);
    Id d(comprobar_id(h5().H5Dcreate2(archivo_, ruta.c_str(), h5().H5T_IEEE_F32LE_g, espacio, lcpl, H5P_DEFAULT,
                                      H5P_DEFAULT),
                      que),
         h5().H5Dclose);
    comprobar(h5().H5Dwrite(d, h5().H5T_NATIVE_FLOAT_g, H5S_ALL, H5S_ALL, H5P_DEFAULT, datos + t.inicio), que);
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

// The whole file as the HDF5 library lays it out, with the user block in front left for the
// seal, built in memory (core driver, no backing store): the library never touches the disk,
// so a failing disk is reported by the save's own calls with the system's error text instead
// of the library's dump.
std::vector<char> imagen_red(const RedLstm& red, const std::string& nombre) {
  Id fcpl(h5().H5Pcreate(h5().H5P_CLS_FILE_CREATE_ID_g), h5().H5Pclose);
  Id fapl(h5().H5Pcreate(h5().H5P_CLS_FILE_ACCESS_ID_g), h5().H5Pclose);
  if (!fcpl.valido() || !fapl.valido() || h5().H5Pset_userblock(fcpl, BLOQUE_SELLO_MODELO) < 0 ||
      h5().H5Pset_fapl_core(fapl, std::size_t(1) << 20, 0) < 0) {
    fallar("no se pudo construir " + nombre + ": " + error_hdf5());
  }
  Id archivo(h5().H5Fcreate(nombre.c_str(), HDF5_TRUNCAR, fcpl, fapl), h5().H5Fclose);
  if (!archivo.valido()) fallar("no se pudo construir " + nombre + ": " + error_hdf5());
  escribir_red(archivo, nombre, red);
  if (h5().H5Fflush(archivo, H5F_SCOPE_LOCAL) < 0) fallar("no se pudo construir " + nombre + ": " + error_hdf5());
  // The image starts at the superblock; the user block in front of it is ours to fill.
  const ssize_t n = h5().H5Fget_file_image(archivo, nullptr, 0);
  if (n <= 0) fallar("no se pudo construir " + nombre + ": " + error_hdf5());
  std::vector<char> bytes(BLOQUE_SELLO_MODELO + static_cast<std::size_t>(n), '\0');
  if (h5().H5Fget_file_image(archivo, bytes.data() + BLOQUE_SELLO_MODELO, static_cast<std::size_t>(n)) != n ||
      !archivo.cerrar())
    fallar("no se pudo construir " + nombre + ": " + error_hdf5());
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
    const std::string que = std::string("el atributo '") + objeto + ":" + nombre + "'";
    if (std::strcmp(objeto, "/") != 0 && !existe(objeto)) fallar_en(std::string("falta el grupo '") + objeto + "'");
    htri_t hay = h5().H5Aexists_by_name(archivo_, objeto, nombre, H5P_DEFAULT);
    if (hay <= 0) {
      h5().H5Eclear2(H5E_DEFAULT);
      fallar_en("falta " + que);
    }
    hid_t a = h5().H5Aopen_by_name(archivo_, objeto, nombre, H5P_DEFAULT, H5P_DEFAULT);
    if (a < 0) fallar_en("no se pudo abrir " + que + ": " + error_hdf5());
    Id atr(a, h5().H5Aclose);
    Id t(h5().H5Aget_type(a), h5().H5Tclose);
    Id e(h5().H5Aget_space(a), h5().H5Sclose);
    if (!t.valido() || !e.valido()) fallar_en("no se pudo examinar " + que + ": " + error_hdf5());
    if (h5().H5Tget_class(t) != clase) fallar_en(que + " no es " + tipo);
    if (h5().H5Sget_simple_extent_type(e) != H5S_SCALAR) fallar_en(que + " no es un escalar");
    return atr.soltar();
  }

  long long entero(const char* objeto, const char* nombre, long long minimo, long long maximo) const {
    Id a(abrir_atributo(objeto, nombre, H5T_INTEGER, "un entero"), h5().H5Aclose);
    long long v = 0;
    if (h5().H5Aread(a, h5().H5T_NATIVE_LLONG_g, &v) < 0)
      fallar_en(std::string("no se pudo leer el atributo '") + nombre + "': " + error_hdf5());
    if (v < minimo || v > maximo)
      fallar_en(std::string("el atributo '") + objeto + ":" + nombre + "' = " + std::to_string(v) +
                " está fuera de [" + std::to_string(minimo) + ", " + std::to_string(maximo) + "]");
    return v;
  }

  double real(const char* objeto, const char* nombre) const {
    Id a(abrir_atributo(objeto, nombre, H5T_FLOAT, "un real"), h5().H5Aclose);
    double v = 0;
    if (h5().H5Aread(a, h5().H5T_NATIVE_DOUBLE_g, &v) < 0)
      fallar_en(std::string("no se pudo leer el atributo '") + nombre + "': " + error_hdf5());
    return v;
  }

  std::string texto(const char* objeto, const char* nombre) const {
    Id a(abrir_atributo(objeto, nombre, H5T_STRING, "una cadena"), h5().H5Aclose);
    Id t(h5().H5Aget_type(a), h5().H5Tclose);
    const std::string que = std::string("el atributo '") + objeto + ":" + nombre + "'";
    if (h5().H5Tis_variable_str(t) > 0) {
      Id memoria(h5().H5Tcopy(h5().H5T_C_S1_g), h5().H5Tclose);
      h5().H5Tset_size(memoria, H5T_VARIABLE);
      h5().H5Tset_cset(memoria, h5().H5Tget_cset(t));
      char* v = nullptr;
      if (h5().H5Aread(a, memoria, &v) < 0) fallar_en("no se pudo leer " + que + ": " + error_hdf5());
      std::string s = v ? std::string(v, strnlen(v, 4096)) : std::string();
      h5().H5free_memory(v);
      return s;
    }
    const std::size_t n = h5().H5Tget_size(t);
    if (n == 0 || n > 4096) fallar_en(que + " tiene una longitud desmedida: " + std::to_string(n));
    std::vector<char> buffer(n + 1, '\0');
    Id memoria(h5().H5Tcopy(t), h5().H5Tclose);
    if (h5().H5Aread(a, memoria, buffer.data()) < 0) fallar_en("no se pudo leer " + que + ": " + error_hdf5());
    return std::string(buffer.data(), strnlen(buffer.data(), n));
  }

  // Reads the float32 dataset `ruta` of exactly the shape of `t` into datos[t.inicio ...].
  void conjunto(const std::string& ruta, const TramoPesos& t, float* datos) const {
    const std::string que = "el conjunto de datos '" + ruta + "'";
    if (!existe(ruta)) fallar_en("falta " + que);
    H5O_info_t info;
    if (h5().H5Oget_info_by_name(archivo_, ruta.c_str(), &info, H5P_DEFAULT) < 0 || info.type != H5O_TYPE_DATASET)
      fallar_en("'" + ruta + "' no es un conjunto de datos");
    Id d(h5().H5Dopen2(archivo_, ruta.c_str(), H5P_DEFAULT), h5().H5Dclose);
    if (!d.valido()) fallar_en("no se pudo abrir " + que + ": " + error_hdf5());
    Id tipo(h5().H5Dget_type(d), h5().H5Tclose);
    Id espacio(h5().H5Dget_space(d), h5().H5Sclose);
    if (!tipo.valido() || !espacio.valido()) fallar_en("no se pudo examinar " + que + ": " + error_hdf5());
    if (h5().H5Tget_class(tipo) != H5T_FLOAT || h5().H5Tget_size(tipo) != 4) fallar_en(que + " no es float32");

    const std::vector<hsize_t> esperada(t.forma.begin(), t.forma.end());
    std::vector<hsize_t> hallada;
    if (h5().H5Sget_simple_extent_type(espacio) == H5S_SIMPLE) {
      const int rango = h5().H5Sget_simple_extent_ndims(espacio);
      if (rango < 0 || rango > H5S_MAX_RANK) fallar_en("no se pudo examinar " + que + ": " + error_hdf5());
      hallada.resize(std::size_t(rango));
      if (rango > 0) h5().H5Sget_simple_extent_dims(espacio, hallada.data(), nullptr);
    }
    if (hallada != esperada)
      fallar_en(que + " tiene la forma " + forma_texto(hallada) + " y se esperaba " + forma_texto(esperada));
    if (h5().H5Dread(d, h5().H5T_NATIVE_FLOAT_g, H5S_ALL, H5S_ALL, H5P_DEFAULT, datos + t.inicio) < 0)
      fallar_en("no se pudo leer " + que + ": " + error_hdf5());
  }

 private:
  hid_t archivo_;
  std::string nombre_;
};

std::unique_ptr<RedLstm> leer_red(hid_t archivo, const std::string& nombre) {
  Lector r(archivo, nombre);
  const long long version = r.entero("/", "format_version", 0, 1LL << 40);
  if (version != FORMATO_ARCHIVO_MODELO)
    r.fallar_en("format_version " + std::to_string(version) + " no se admite (este programa lee el " +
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
    if (v != esperado) r.fallar_en(std::string(atributo) + " '" + v + "' no se admite");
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
  Id fapl(h5().H5Pcreate(h5().H5P_CLS_FILE_ACCESS_ID_g), h5().H5Pclose);
  if (!fapl.valido() || h5().H5Pset_fapl_core(fapl, 1 << 20, 0) < 0 ||
      h5().H5Pset_file_image_callbacks(fapl, &llamadas) < 0 ||
      h5().H5Pset_file_image(fapl, const_cast<char*>(imagen.datos), imagen.tamano) < 0) {
    fallar("no se pudo preparar la lectura de " + nombre + ": " + error_hdf5());
  }
  // The in-memory driver refuses an image whose name exists as a file, relative to the
  // working folder; nothing can exist below /dev/null, so the name is one no file can have.
  const hid_t archivo = h5().H5Fopen("/dev/null/imagen-del-modelo.h5", HDF5_SOLO_LECTURA, fapl);
  if (archivo < 0) fallar(nombre + " no es un archivo HDF5 legible (" + error_hdf5() + ")");
  return archivo;
}

// The network in `bytes`: the seal's block, then the HDF5 file.
std::unique_ptr<RedLstm> leer_imagen(const std::vector<char>& bytes, const std::string& nombre) {
  ImagenPrestada imagen{bytes.data(), bytes.size()};
  Id archivo(abrir_imagen(imagen, nombre), h5().H5Fclose);
  return leer_red(archivo, nombre);
}

// The checks every read makes on the file's bytes, in this order: an empty file, a file
// this program did not write, a sealed file that no longer matches its seal, then the HDF5
// read with every shape and range check.
std::unique_ptr<RedLstm> leer_bytes_modelo(const std::vector<char>& bytes, const std::string& nombre) {
  if (bytes.empty()) fallar(nombre + " está vacío");
  if (!comprobar_sello(bytes, nombre))
    throw ModeloAjeno(nombre + " no lleva el sello de este programa, que no lo escribió");
  return leer_imagen(bytes, nombre);
}

constexpr std::size_t kMaximoArchivo = std::size_t(1) << 30;  // far above any accepted network

// The whole regular file in memory, refusing sizes no saved network can have.
std::vector<char> leer_archivo(const fs::path& origen, const std::string& nombre) {
  const int fd = ::open(origen.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fallar(nombre + ": " + std::generic_category().message(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fallar(nombre + " no es un archivo regular");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaximoArchivo) {
    ::close(fd);
    fallar(nombre + " tiene " + std::to_string(st.st_size) + " bytes, muchos más que cualquier archivo de modelo");
  }
  std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t leidos = 0;
  while (leidos < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + leidos, bytes.size() - leidos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the file shrank while being read: the seal refuses what was read
    leidos += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(leidos);
  return bytes;
}

}  // namespace

std::string nombre_modelo(const fs::path& archivo) { return "'" + archivo.filename().string() + "'"; }

std::vector<char> bytes_modelo(const RedLstm& red, const std::string& nombre) {
  std::vector<char> bytes = imagen_red(red, nombre);
  sellar_imagen(bytes);
  return bytes;
}

std::unique_ptr<RedLstm> leer_modelo_en_memoria(const std::vector<char>& bytes, const std::string& nombre) {
  const std::string citado = nombre_modelo(nombre);
  if (std::string e = preparar_hdf5(); !e.empty()) throw ErrorComprobacionModelo(citado + " no se pudo leer: " + e);
  return leer_bytes_modelo(bytes, citado);
}

std::unique_ptr<RedLstm> cargar_modelo(const fs::path& origen) {
  const std::string nombre = nombre_modelo(origen);
  // Without the library nothing is known about the file: it is kept, not set aside.
  if (std::string e = preparar_hdf5(); !e.empty()) throw ErrorComprobacionModelo(nombre + " no se pudo leer: " + e);
  std::error_code ec;
  const auto estado = fs::status(origen, ec);
  if (ec) fallar(nombre + ": " + ec.message());
  if (fs::is_directory(estado)) fallar(nombre + " es una carpeta");
  if (!fs::is_regular_file(estado)) fallar(nombre + " no es un archivo regular");
  // One read of the bytes: the seal and the HDF5 library see the same file even if it
  // changes on disk meanwhile.
  return leer_bytes_modelo(leer_archivo(origen, nombre), nombre);
}

}  // namespace quorvane
