#include "sequence_model/archivo_modelo.h"

#include <fcntl.h>
#include <hdf5.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace quorvane {

namespace fs = std::filesystem;

void silenciar_hdf5() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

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
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, recoger_error, &crudo);
  H5Eclear2(H5E_DEFAULT);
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
  for (std::size_t i = 0; i < forma.size(); ++i) s += (i ? ", " : "") + std::to_string(forma[i]);
  return s + (forma.size() == 1 ? ",)" : ")");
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
    Id g(comprobar_id(H5Gcreate2(archivo_, ruta, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), ruta), H5Gclose);
  }

  template <typename V>
  void atributo(const char* objeto, const char* nombre, hid_t tipo_archivo, hid_t tipo_memoria, const V& valor) {
    const std::string que = std::string("attribute '") + nombre + "'";
    Id o(comprobar_id(H5Oopen(archivo_, objeto, H5P_DEFAULT), que), H5Oclose);
    Id espacio(comprobar_id(H5Screate(H5S_SCALAR), que), H5Sclose);
    Id a(comprobar_id(H5Acreate2(o, nombre, tipo_archivo, espacio, H5P_DEFAULT, H5P_DEFAULT), que), H5Aclose);
    comprobar(H5Awrite(a, tipo_memoria, &valor), que);
  }
  void entero(const char* objeto, const char* nombre, long long v) {
    atributo(objeto, nombre, H5T_STD_I64LE, H5T_NATIVE_LLONG, v);
  }
  void real(const char* objeto, const char* nombre, double v) {
    atributo(objeto, nombre, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, v);
  }
  void texto(const char* objeto, const char* nombre, const char* v) {
    // Variable-length UTF-8, which h5py reads back as str.
    Id tipo(comprobar_id(H5Tcopy(H5T_C_S1), nombre), H5Tclose);
    comprobar(H5Tset_size(tipo, H5T_VARIABLE), nombre);
    comprobar(H5Tset_cset(tipo, H5T_CSET_UTF8), nombre);
    atributo(objeto, nombre, tipo, tipo, v);
  }

  void conjunto(const std::string& ruta, const TramoPesos& t, const float* datos) {
    const std::string que = "dataset '" + ruta + "'";
    std::vector<hsize_t> dims(t.forma.begin(), t.forma.end());
    Id lcpl(comprobar_id(H5Pcreate(H5P_LINK_CREATE), que), H5Pclose);
    comprobar(H5Pset_create_intermediate_group(lcpl, 1), que);
    Id espacio(comprobar_id(H5Screate_simple(int(dims.size()), dims.data(), nullptr), que), H5Sclose);
    Id d(comprobar_id(H5Dcreate2(archivo_, ruta.c_str(), H5T_IEEE_F32LE, espacio, lcpl, H5P_DEFAULT, H5P_DEFAULT),
                      que),
         H5Dclose);
    comprobar(H5Dwrite(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, datos + t.inicio), que);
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

void fsync_ruta(const fs::path& ruta, int banderas, const std::string& nombre) {
  int fd = ::open(ruta.c_str(), banderas | O_CLOEXEC);
  if (fd < 0) fallar("cannot open " + nombre + " to flush it: " + std::strerror(errno));
  const int r = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  if (r != 0) fallar("cannot flush " + nombre + " to disk: " + std::strerror(e));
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
      if (H5Lexists(archivo_, prefijo.c_str(), H5P_DEFAULT) <= 0) {
        H5Eclear2(H5E_DEFAULT);
        return false;
      }
    }
    return true;
  }

  // A scalar attribute of class `clase`, opened and checked.
  hid_t abrir_atributo(const char* objeto, const char* nombre, H5T_class_t clase, const char* tipo) const {
    const std::string que = std::string("attribute '") + objeto + ":" + nombre + "'";
    if (std::strcmp(objeto, "/") != 0 && !existe(objeto)) fallar_en(std::string("missing group '") + objeto + "'");
    htri_t hay = H5Aexists_by_name(archivo_, objeto, nombre, H5P_DEFAULT);
    if (hay <= 0) {
      H5Eclear2(H5E_DEFAULT);
      fallar_en("missing " + que);
    }
    hid_t a = H5Aopen_by_name(archivo_, objeto, nombre, H5P_DEFAULT, H5P_DEFAULT);
    if (a < 0) fallar_en("cannot open " + que + ": " + error_hdf5());
    Id atr(a, H5Aclose);
    Id t(H5Aget_type(a), H5Tclose);
    Id e(H5Aget_space(a), H5Sclose);
    if (!t.valido() || !e.valido()) fallar_en("cannot inspect " + que + ": " + error_hdf5());
    if (H5Tget_class(t) != clase) fallar_en(que + " is not " + tipo);
    if (H5Sget_simple_extent_type(e) != H5S_SCALAR) fallar_en(que + " is not a scalar");
    return atr.soltar();
  }

  long long entero(const char* objeto, const char* nombre, long long minimo, long long maximo) const {
    Id a(abrir_atributo(objeto, nombre, H5T_INTEGER, "an integer"), H5Aclose);
    long long v = 0;
    if (H5Aread(a, H5T_NATIVE_LLONG, &v) < 0)
      fallar_en(std::string("cannot read attribute '") + nombre + "': " + error_hdf5());
    if (v < minimo || v > maximo)
      fallar_en(std::string("attribute '") + objeto + ":" + nombre + "' = " + std::to_string(v) + " is outside [" +
                std::to_string(minimo) + ", " + std::to_string(maximo) + "]");
    return v;
  }

  double real(const char* objeto, const char* nombre) const {
    Id a(abrir_atributo(objeto, nombre, H5T_FLOAT, "a real"), H5Aclose);
    double v = 0;
    if (H5Aread(a, H5T_NATIVE_DOUBLE, &v) < 0)
      fallar_en(std::string("cannot read attribute '") + nombre + "': " + error_hdf5());
    return v;
  }

  std::string texto(const char* objeto, const char* nombre) const {
    Id a(abrir_atributo(objeto, nombre, H5T_STRING, "a string"), H5Aclose);
    Id t(H5Aget_type(a), H5Tclose);
    const std::string que = std::string("attribute '") + objeto + ":" + nombre + "'";
    if (H5Tis_variable_str(t) > 0) {
      Id memoria(H5Tcopy(H5T_C_S1), H5Tclose);
      H5Tset_size(memoria, H5T_VARIABLE);
      H5Tset_cset(memoria, H5Tget_cset(t));
      char* v = nullptr;
      if (H5Aread(a, memoria, &v) < 0) fallar_en("cannot read " + que + ": " + error_hdf5());
      std::string s = v ? std::string(v, strnlen(v, 4096)) : std::string();
      H5free_memory(v);
      return s;
    }
    const std::size_t n = H5Tget_size(t);
    if (n == 0 || n > 4096) fallar_en(que + " has an unreasonable length " + std::to_string(n));
    std::vector<char> buffer(n + 1, '\0');
    Id memoria(H5Tcopy(t), H5Tclose);
    if (H5Aread(a, memoria, buffer.data()) < 0) fallar_en("cannot read " + que + ": " + error_hdf5());
    return std::string(buffer.data(), strnlen(buffer.data(), n));
  }

  // Reads the float32 dataset `ruta` of exactly the shape of `t` into datos[t.inicio ...].
  void conjunto(const std::string& ruta, const TramoPesos& t, float* datos) const {
    const std::string que = "dataset '" + ruta + "'";
    if (!existe(ruta)) fallar_en("missing " + que);
    H5O_info_t info;
    if (H5Oget_info_by_name(archivo_, ruta.c_str(), &info, H5P_DEFAULT) < 0 || info.type != H5O_TYPE_DATASET)
      fallar_en(que + " is not a dataset");
    Id d(H5Dopen2(archivo_, ruta.c_str(), H5P_DEFAULT), H5Dclose);
    if (!d.valido()) fallar_en("cannot open " + que + ": " + error_hdf5());
    Id tipo(H5Dget_type(d), H5Tclose);
    Id espacio(H5Dget_space(d), H5Sclose);
    if (!tipo.valido() || !espacio.valido()) fallar_en("cannot inspect " + que + ": " + error_hdf5());
    if (H5Tget_class(tipo) != H5T_FLOAT || H5Tget_size(tipo) != 4) fallar_en(que + " is not float32");

    const std::vector<hsize_t> esperada(t.forma.begin(), t.forma.end());
    std::vector<hsize_t> hallada;
    if (H5Sget_simple_extent_type(espacio) == H5S_SIMPLE) {
      const int rango = H5Sget_simple_extent_ndims(espacio);
      if (rango < 0 || rango > H5S_MAX_RANK) fallar_en("cannot inspect " + que + ": " + error_hdf5());
      hallada.resize(std::size_t(rango));
      if (rango > 0) H5Sget_simple_extent_dims(espacio, hallada.data(), nullptr);
    }
    if (hallada != esperada)
      fallar_en(que + " has shape " + forma_texto(hallada) + ", expected " + forma_texto(esperada));
    if (H5Dread(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, datos + t.inicio) < 0)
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

std::uint32_t crc32(const char* datos, std::size_t n) {
  static const std::array<std::uint32_t, 256> tabla = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = tabla[(c ^ static_cast<unsigned char>(datos[i])) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The seal's text: magic line, then "length <n>" and "crc32 <8 hex digits>", zero padded.
std::string texto_sello(std::size_t longitud, std::uint32_t suma) {
  char linea[96];
  std::snprintf(linea, sizeof linea, "%slength %zu\ncrc32 %08x\n", kMagiaSello, longitud, static_cast<unsigned>(suma));
  std::string sello(linea);
  sello.resize(BLOQUE_SELLO_MODELO, '\0');
  return sello;
}

// The whole file in memory, refusing sizes no saved network can have.
std::vector<char> leer_bytes(const fs::path& origen, const std::string& nombre) {
  const int fd = ::open(origen.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fallar(nombre + ": " + std::generic_category().message(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fallar(nombre + " is not a regular file");
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kMaximoArchivo) {
    ::close(fd);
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
  ::close(fd);
  bytes.resize(leidos);
  return bytes;
}

// Refuses a sealed file that no longer matches its seal. A file without a seal (written by
// another HDF5 tool) goes on to the isolated read.
void comprobar_sello(const std::vector<char>& bytes, const std::string& nombre) {
  const std::size_t magia = sizeof kMagiaSello - 1;
  if (bytes.size() < magia || std::memcmp(bytes.data(), kMagiaSello, magia) != 0) return;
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
  if (crc32(bytes.data() + BLOQUE_SELLO_MODELO, resto) != suma) {
    fallar(nombre + " is damaged: its contents no longer match the checksum they were saved with");
  }
}

// Opens an in-memory image of an HDF5 file, read only. The image is copied by the library.
hid_t abrir_imagen(const std::vector<char>& bytes, const std::string& nombre) {
  Id fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  if (!fapl.valido() || H5Pset_fapl_core(fapl, 1 << 20, 0) < 0 ||
      H5Pset_file_image(fapl, const_cast<char*>(bytes.data()), bytes.size()) < 0) {
    fallar("cannot prepare to read " + nombre + ": " + error_hdf5());
  }
  const hid_t archivo = H5Fopen(nombre.c_str(), H5F_ACC_RDONLY, fapl);
  if (archivo < 0) fallar(nombre + " is not a readable HDF5 file (" + error_hdf5() + ")");
  return archivo;
}

std::unique_ptr<RedLstm> leer_imagen(const std::vector<char>& bytes, const std::string& nombre) {
  if (bytes.empty()) fallar(nombre + " is not a readable HDF5 file (the file is empty)");
  Id archivo(abrir_imagen(bytes, nombre), H5Fclose);
  return leer_red(archivo, nombre);
}

// Reads the image in a forked child first. The child reports a refusal's message through a
// pipe; a crash (signal) or a read that never ends (killed at `limite`) stays in the child.
void leer_en_proceso_aparte(const std::vector<char>& bytes, const std::string& nombre,
                            std::chrono::milliseconds limite) {
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) fallar("cannot check " + nombre + ": " + std::generic_category().message(errno));
  const pid_t hijo = ::fork();
  if (hijo < 0) {
    ::close(tubo[0]);
    ::close(tubo[1]);
    fallar("cannot check " + nombre + ": " + std::generic_category().message(errno));
  }
  if (hijo == 0) {
    // Child: only the read, then _exit without running the parent's exit handlers.
    ::close(tubo[0]);
    int codigo = 0;
    try {
      silenciar_hdf5();
      leer_imagen(bytes, nombre);
    } catch (const std::exception& e) {
      const std::string m = e.what();
      [[maybe_unused]] ssize_t n = ::write(tubo[1], m.data(), std::min<std::size_t>(m.size(), 4000));
      codigo = 3;
    } catch (...) {
      codigo = 4;
    }
    ::_exit(codigo);
  }
  ::close(tubo[1]);
  std::string mensaje;
  bool a_tiempo = true;
  const auto fin = std::chrono::steady_clock::now() + limite;
  for (;;) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (resta.count() <= 0) {
      a_tiempo = false;
      break;
    }
    pollfd p{tubo[0], POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(resta.count(), 1000)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) continue;
    char trozo[512];
    const ssize_t n = ::read(tubo[0], trozo, sizeof trozo);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the child is done: its end of the pipe closed
    mensaje.append(trozo, static_cast<std::size_t>(n));
  }
  ::close(tubo[0]);
  if (!a_tiempo) ::kill(hijo, SIGKILL);
  int estado = 0;
  while (::waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
  }
  if (!a_tiempo) {
    fallar(nombre + " could not be read: the HDF5 library did not finish reading it within " +
           std::to_string(limite.count() / 1000.0).substr(0, 4) + " s");
  }
  if (WIFSIGNALED(estado)) {
    fallar(nombre + " is damaged: the HDF5 library failed on it (" + ::strsignal(WTERMSIG(estado)) + ")");
  }
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    if (WIFEXITED(estado) && WEXITSTATUS(estado) == 3 && !mensaje.empty()) fallar(mensaje);
    fallar(nombre + " is damaged: reading it failed (status " + std::to_string(WEXITSTATUS(estado)) + ")");
  }
}

fs::path ruta_temporal(const fs::path& destino) {
  fs::path t = destino;
  t += ".tmp-" + std::to_string(::getpid());
  return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void borrar_temporales_modelo(const fs::path& destino) {
  const std::string prefijo = destino.filename().string() + ".tmp-";
  fs::path carpeta = destino.parent_path();
  if (carpeta.empty()) carpeta = ".";
  std::error_code ec;
  fs::directory_iterator it(carpeta, ec), fin;
  for (; !ec && it != fin; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    std::error_code ec2;
    if (n.rfind(prefijo, 0) == 0 && it->is_regular_file(ec2)) fs::remove(it->path(), ec2);
  }
}

void guardar_modelo(const RedLstm& red, const fs::path& destino) {
  silenciar_hdf5();
  borrar_temporales_modelo(destino);
  const fs::path temporal = ruta_temporal(destino);
  const std::string nombre = entre_comillas(destino);
  try {
    {
      // The user block leaves room for the seal in front of the HDF5 data.
      Id fcpl(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
      if (!fcpl.valido() || H5Pset_userblock(fcpl, BLOQUE_SELLO_MODELO) < 0)
        fallar("cannot prepare " + entre_comillas(temporal) + ": " + error_hdf5());
      Id archivo(H5Fcreate(temporal.c_str(), H5F_ACC_TRUNC, fcpl, H5P_DEFAULT), H5Fclose);
      if (!archivo.valido()) fallar("cannot create " + entre_comillas(temporal) + ": " + error_hdf5());
      escribir_red(archivo, nombre, red);
      if (H5Fflush(archivo, H5F_SCOPE_GLOBAL) < 0 || !archivo.cerrar())
        fallar("cannot finish writing " + entre_comillas(temporal) + ": " + error_hdf5());
    }
    sellar_modelo(temporal);  // also syncs the file
    std::error_code ec;
    fs::rename(temporal, destino, ec);
    if (ec) fallar("cannot replace " + nombre + ": " + ec.message());
  } catch (...) {
    std::error_code ec;
    fs::remove(temporal, ec);
    throw;
  }
  // The rename is durable only once the folder itself is on disk. The new file is whole
  // either way, so a folder that cannot be synced (some file systems) is not a failure.
  fs::path carpeta = destino.parent_path();
  if (carpeta.empty()) carpeta = ".";
  try {
    fsync_ruta(carpeta, O_RDONLY | O_DIRECTORY, "the model folder");
  } catch (const std::exception&) {
  }
}

void sellar_modelo(const fs::path& archivo) {
  const std::string nombre = entre_comillas(archivo);
  std::vector<char> bytes = leer_bytes(archivo, nombre);
  if (bytes.size() < BLOQUE_SELLO_MODELO) fallar("cannot seal " + nombre + ": it has no user block");
  const std::string sello =
      texto_sello(bytes.size() - BLOQUE_SELLO_MODELO, crc32(bytes.data() + BLOQUE_SELLO_MODELO, bytes.size() - BLOQUE_SELLO_MODELO));
  const int fd = ::open(archivo.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) fallar("cannot seal " + nombre + ": " + std::generic_category().message(errno));
  const ssize_t n = ::pwrite(fd, sello.data(), sello.size(), 0);
  const int error_escritura = n < 0 ? errno : 0;
  const bool sincronizado = n == static_cast<ssize_t>(sello.size()) && ::fsync(fd) == 0;
  const int error_sync = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(sello.size()))
    fallar("cannot seal " + nombre + ": " + (n < 0 ? std::generic_category().message(error_escritura) : "short write"));
  if (!sincronizado) fallar("cannot sync " + nombre + ": " + std::generic_category().message(error_sync));
}

std::unique_ptr<RedLstm> leer_modelo_en_memoria(const std::vector<char>& bytes, const std::string& nombre) {
  silenciar_hdf5();
  const std::string citado = entre_comillas(nombre);
  comprobar_sello(bytes, citado);
  return leer_imagen(bytes, citado);
}

std::unique_ptr<RedLstm> cargar_modelo(const fs::path& origen, std::chrono::milliseconds limite) {
  silenciar_hdf5();
  const std::string nombre = entre_comillas(origen);
  std::error_code ec;
  const auto estado = fs::status(origen, ec);
  if (ec) fallar(nombre + ": " + ec.message());
  if (fs::is_directory(estado)) fallar(nombre + " is a directory");
  if (!fs::is_regular_file(estado)) fallar(nombre + " is not a regular file");
  // One read of the bytes: the seal, the child and this process all see the same file even
  // if it changes on disk meanwhile.
  const std::vector<char> bytes = leer_bytes(origen, nombre);
  comprobar_sello(bytes, nombre);
  leer_en_proceso_aparte(bytes, nombre, limite);
  return leer_imagen(bytes, nombre);
}

}  // namespace quorvane
