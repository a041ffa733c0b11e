// Writes the seed corpus of the model loader's fuzz target: tiny networks saved by the
// product's own saver (about 58 KB each), and copies of them edited through HDF5 the way a
// damaged or foreign file would differ — a dataset of another shape, rank or type, a setting
// out of range, a group missing, another format version.
//   generar_semillas_modelo <folder>
#include <hdf5.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sequence_model/archivo_modelo.h"
#include "sequence_model/operaciones_modelo.h"
#include "sequence_model/sello_modelo.h"

namespace fs = std::filesystem;
using quorvane::ConfiguracionRed;

namespace {

ConfiguracionRed configuracion_minima() {
  ConfiguracionRed c;
  c.longitud_secuencia = 4;
  c.embedding_dim = 2;
  c.unidades_capa_1 = 2;
  c.unidades_capa_2 = 2;
  c.unidades_densa = 2;
  return c;
}

void guardar(const ConfiguracionRed& c, std::uint64_t semilla, bool con_momentos, const fs::path& destino) {
  std::mt19937_64 generador(semilla);
  auto red = quorvane::construir_modelo_lstm(c, generador);
  if (con_momentos) {
    std::normal_distribution<float> normal(0.0f, 0.01f);
    for (Eigen::Index i = 0; i < red->numero_pesos(); ++i) {
      red->momento_1()[i] = normal(generador);
      red->momento_2()[i] = std::abs(normal(generador));
    }
    red->fijar_pasos_adam(12);
  }
  quorvane::guardar_modelo(*red, destino);
}

// Seals the file at `archivo` again, as if the saver had written it so: the loader's shape
// and range checks, not the seal, are what the edited variants are for.
void sellar(const fs::path& archivo) {
  std::vector<char> bytes;
  {
    std::ifstream f(archivo, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  quorvane::sellar_imagen(bytes);
  std::ofstream(archivo, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Copies `base` to `destino`, applies `editar` to the copy, opened read-write, and seals it.
void variante(const fs::path& base, const fs::path& destino, const std::function<void(hid_t)>& editar) {
  fs::copy_file(base, destino, fs::copy_options::overwrite_existing);
  const hid_t f = H5Fopen(destino.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  if (f < 0) throw std::runtime_error("cannot reopen " + destino.string());
  editar(f);
  H5Fclose(f);
  sellar(destino);
}

void reemplazar_conjunto(hid_t f, const char* ruta, std::vector<hsize_t> forma, hid_t tipo) {
  H5Ldelete(f, ruta, H5P_DEFAULT);
  hsize_t total = 1;
  for (hsize_t d : forma) total *= d;
  std::vector<double> ceros(total, 0.25);
  const hid_t espacio = H5Screate_simple(int(forma.size()), forma.data(), nullptr);
  const hid_t d = H5Dcreate2(f, ruta, tipo, espacio, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, ceros.data());
  H5Dclose(d);
  H5Sclose(espacio);
}

// Deleted and created again: HDF5 1.10 does not rewrite an attribute in place reliably.
void fijar_entero(hid_t f, const char* objeto, const char* nombre, long long valor) {
  if (H5Adelete_by_name(f, objeto, nombre, H5P_DEFAULT) < 0) throw std::runtime_error(std::string("no ") + nombre);
  const hid_t s = H5Screate(H5S_SCALAR);
  const hid_t a = H5Acreate_by_name(f, objeto, nombre, H5T_STD_I64LE, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  if (a < 0 || H5Awrite(a, H5T_NATIVE_LLONG, &valor) < 0) throw std::runtime_error(std::string("cannot set ") + nombre);
  H5Aclose(a);
  H5Sclose(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const fs::path carpeta = argv[1];
  fs::create_directories(carpeta);
  try {
    const ConfiguracionRed c = configuracion_minima();
    const fs::path base = carpeta / "red_minima.h5";
    guardar(c, 1, false, base);
    guardar(c, 2, true, carpeta / "red_minima_con_adam.h5");
    ConfiguracionRed dos = c;
    dos.clases_salida = 2;
    guardar(dos, 3, false, carpeta / "red_dos_salidas.h5");
    ConfiguracionRed otra = c;
    otra.vocabulario = 5;
    otra.longitud_secuencia = 1;
    otra.unidades_capa_1 = 3;
    guardar(otra, 4, true, carpeta / "red_otras_medidas.h5");

    // The embedding is (3, 2) in the base network.
    variante(base, carpeta / "conjunto_fila_de_mas.h5",
             [](hid_t f) { reemplazar_conjunto(f, "pesos/embedding/embeddings", {4, 2}, H5T_IEEE_F32LE); });
    variante(base, carpeta / "conjunto_rango_1.h5",
             [](hid_t f) { reemplazar_conjunto(f, "pesos/embedding/embeddings", {6}, H5T_IEEE_F32LE); });
    variante(base, carpeta / "conjunto_vacio.h5",
             [](hid_t f) { reemplazar_conjunto(f, "optimizador/v/dense_2/bias", {0}, H5T_IEEE_F32LE); });
    variante(base, carpeta / "conjunto_float64.h5",
             [](hid_t f) { reemplazar_conjunto(f, "optimizador/m/dense_1/kernel", {4, 2}, H5T_IEEE_F64LE); });
    variante(base, carpeta / "unidades_fuera_de_rango.h5",
             [](hid_t f) { fijar_entero(f, "configuracion", "unidades_capa_1", 4096); });
    variante(base, carpeta / "vocabulario_cero.h5",
             [](hid_t f) { fijar_entero(f, "configuracion", "vocabulario", 0); });
    variante(base, carpeta / "sin_optimizador.h5", [](hid_t f) { H5Ldelete(f, "optimizador", H5P_DEFAULT); });
    variante(base, carpeta / "version_2.h5", [](hid_t f) { fijar_entero(f, "/", "format_version", 2); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  for (const auto& e : fs::directory_iterator(carpeta))
    std::printf("%8ju  %s\n", std::uintmax_t(e.file_size()), e.path().filename().c_str());
  return 0;
}
