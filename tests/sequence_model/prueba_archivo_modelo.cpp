// The model file: round trip, the start-up load and its refusals of damaged files and of
// files this program did not write.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <fstream>
#include <functional>

#include "contexto_prueba.h"
#include "sequence_model/archivo_modelo.h"
#include "sequence_model/operaciones_modelo.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using pruebas::EntornoModelo;
using pruebas::historial_ciclico;

const std::string NO_SE_PUDO = "ADVERTENCIA: No se pudo cargar el modelo: ";
const std::string SE_CREARA = ". Se creará uno nuevo.";

// A small network that has taken a few Adam steps, so weights and both moments are non-trivial.
std::unique_ptr<RedLstm> red_entrenada(const ConfiguracionRed& c, std::uint64_t semilla = 4) {
  std::mt19937_64 g(semilla);
  auto red = construir_modelo_lstm(c, g);
  // BANKER and PLAYER only, so a network with two outputs can be trained as well.
  std::vector<std::string> h;
  for (int i = 0; i < 40; ++i) h.push_back(i % 3 ? "BANKER" : "PLAYER");
  red->entrenar(preparar_datos_lstm(h), 2, 8, g);
  return red;
}

bool iguales_bit_a_bit(const Eigen::MatrixXf& a, const Eigen::MatrixXf& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), sizeof(float) * std::size_t(a.size())) == 0;
}

// Everything a network is made of survives a save and a load unchanged.
TEST(ArchivoModelo, saveThenLoadGivesTheSameNetworkBitForBit) {
  pruebas::CarpetaTemporal carpeta;
  const fs::path archivo = carpeta.ruta() / "m.h5";
  ConfiguracionRed c = pruebas::red_diminuta();
  c.unidades_capa_2 = 5;  // asymmetric sizes catch a swapped dimension
  c.tasa_aprendizaje = 0.003;
  const auto red = red_entrenada(c);
  guardar_modelo(*red, archivo);
  const auto leida = cargar_modelo(archivo);

  EXPECT_EQ(leida->configuracion(), red->configuracion());
  EXPECT_EQ(leida->pasos_adam(), red->pasos_adam());
  EXPECT_TRUE(iguales_bit_a_bit(leida->pesos(), red->pesos()));
  EXPECT_TRUE(iguales_bit_a_bit(leida->momento_1(), red->momento_1()));
  EXPECT_TRUE(iguales_bit_a_bit(leida->momento_2(), red->momento_2()));
  const auto datos = preparar_datos_lstm(historial_ciclico(60));
  EXPECT_TRUE(iguales_bit_a_bit(leida->predecir(datos.ventanas), red->predecir(datos.ventanas)));
}

// The file is read from memory; nothing in the working folder takes part. The library's
// in-memory driver refuses to open an image whose name exists as a file, and it used to be
// given the quoted file name, relative to the working folder.
TEST(ArchivoModelo, aFileInTheWorkingFolderNamedLikeTheModelDoesNotSpoilTheLoad) {
  pruebas::CarpetaTemporal carpeta;
  const fs::path archivo = carpeta.ruta() / "m.h5";
  const auto red = red_entrenada(pruebas::red_diminuta());
  guardar_modelo(*red, archivo);
  std::ofstream(carpeta.ruta() / "'m.h5'") << "x";
  const fs::path antes = fs::current_path();
  fs::current_path(carpeta.ruta());
  std::unique_ptr<RedLstm> leida;
  std::string error;
  try {
    leida = cargar_modelo(archivo);
  } catch (const std::exception& e) {
    error = e.what();
  }
  fs::current_path(antes);
  ASSERT_TRUE(leida) << error;
  EXPECT_TRUE(iguales_bit_a_bit(leida->pesos(), red->pesos()));
}

// A reloaded network continues exactly where the saved one stopped: the same seed gives
// the same weights after more training, with or without the reload in between.
TEST(ArchivoModelo, trainingAfterAReloadMatchesTrainingWithoutIt) {
  pruebas::CarpetaTemporal carpeta;
  const fs::path archivo = carpeta.ruta() / "m.h5";
  auto sin_recarga = red_entrenada(pruebas::red_diminuta());
  guardar_modelo(*sin_recarga, archivo);
  auto recargada = cargar_modelo(archivo);

  const auto datos = preparar_datos_lstm(historial_ciclico(50));
  std::mt19937_64 g1(77), g2(77);
  sin_recarga->entrenar(datos, 3, 16, g1);
  recargada->entrenar(datos, 3, 16, g2);
  EXPECT_TRUE(iguales_bit_a_bit(recargada->pesos(), sin_recarga->pesos()));
  EXPECT_TRUE(iguales_bit_a_bit(recargada->momento_2(), sin_recarga->momento_2()));
}

// The seal's checksum is the standard CRC-32: eight bytes per step and the byte-wise rest
// must agree with the bit-by-bit definition for every length and any alignment.
TEST(SelloModelo, checksumIsTheStandardCrc32ForEveryLengthAndAlignment) {
  const auto de_referencia = [](const char* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
      c ^= static_cast<unsigned char>(p[i]);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  EXPECT_EQ(crc32_modelo("123456789", 9), 0xCBF43926u);
  std::mt19937_64 g(5);
  std::vector<char> datos(70000);
  for (char& c : datos) c = static_cast<char>(g());
  std::vector<std::size_t> largos;
  for (std::size_t n = 0; n <= 300; ++n) largos.push_back(n);
  for (std::size_t n : {1023u, 1024u, 4096u, 65535u, 69990u}) largos.push_back(n);
  for (std::size_t desde : {0u, 1u, 7u}) {
    for (std::size_t n : largos) {
      const char* p = datos.data() + desde;
      ASSERT_EQ(crc32_modelo(p, n), de_referencia(p, n)) << "length " << n << ", offset " << desde;
    }
  }
  // All zero bytes and all one bits, where a wrong fold constant tends to cancel out.
  for (char relleno : {'\0', '\xff'}) {
    const std::vector<char> lleno(5000, relleno);
    EXPECT_EQ(crc32_modelo(lleno.data(), lleno.size()), de_referencia(lleno.data(), lleno.size()));
  }
}

// ---------------------------------------------------------------------------------------------
// Start-up load

TEST(CargaInicial, missingFileSaysNotFoundAndLeavesTheSlotEmpty) {
  EntornoModelo e;
  cargar_modelo_inicial_lstm(e.contexto);
  EXPECT_EQ(e.lineas, std::vector<std::string>{"INFO: No se encontró modelo. Se creará uno nuevo al entrenar."});
  EXPECT_FALSE(e.modelo);
}

// A network saved by a cycle comes back into the slot; a temporary left by an interrupted
// save is removed.
TEST(CargaInicial, storedNetworkIsLoadedAndStaleTemporariesAreRemoved) {
  EntornoModelo e;
  guardar_modelo(*red_entrenada(pruebas::red_diminuta()), e.archivo());
  const fs::path huerfano = e.carpeta.ruta() / "baccarat_predictor_lstm_model.h5.tmp-999999";
  std::ofstream(huerfano) << "half a file";
  cargar_modelo_inicial_lstm(e.contexto);
  EXPECT_EQ(e.lineas, std::vector<std::string>{"INFO: Modelo 'baccarat_predictor_lstm_model.h5' cargado."});
  ASSERT_TRUE(e.modelo);
  EXPECT_EQ(e.modelo->configuracion(), pruebas::red_diminuta());
  EXPECT_FALSE(fs::exists(huerfano));
}

// A network that cannot work on the program's windows is refused as incompatible: the wrong
// number of outputs, windows of another length, or too few embedding rows for the outcome
// codes (each would fail every cycle). Other layer sizes, or spare embedding rows, are fine
// and the loaded network trains with 4 epochs.
TEST(CargaInicial, aNetworkThatCannotTakeTheProgramsWindowsIsIncompatible) {
  const struct {
    const char* caso;
    std::function<void(ConfiguracionRed&)> cambiar;
    bool compatible;
  } casos[] = {
      {"2 outputs", [](ConfiguracionRed& c) { c.clases_salida = 2; }, false},
      {"4 outputs", [](ConfiguracionRed& c) { c.clases_salida = 4; }, false},
      {"windows of 4 steps", [](ConfiguracionRed& c) { c.longitud_secuencia = 4; }, false},
      {"windows of 16 steps", [](ConfiguracionRed& c) { c.longitud_secuencia = 16; }, false},
      {"2 outcome codes", [](ConfiguracionRed& c) { c.vocabulario = 2; }, false},
      {"other layer sizes",
       [](ConfiguracionRed& c) {
         c.unidades_capa_1 = 6;
         c.unidades_densa = 7;
       },
       true},
      {"a spare embedding row", [](ConfiguracionRed& c) { c.vocabulario = 4; }, true},
  };
  for (const auto& caso : casos) {
    EntornoModelo e;
    ConfiguracionRed c = pruebas::red_diminuta();
    caso.cambiar(c);
    std::mt19937_64 g(3);
    guardar_modelo(*construir_modelo_lstm(c, g), e.archivo());
    cargar_modelo_inicial_lstm(e.contexto);
    if (!caso.compatible) {
      EXPECT_EQ(e.lineas, std::vector<std::string>{"ADVERTENCIA: Modelo guardado incompatible. Se creará uno nuevo."})
          << caso.caso;
      EXPECT_FALSE(e.modelo) << caso.caso;
      continue;
    }
    ASSERT_TRUE(e.modelo) << caso.caso;
    e.lineas.clear();
    e.historial = historial_ciclico(20);
    entrenar_y_guardar_modelo_lstm(e.contexto);
    ASSERT_GE(e.lineas.size(), 4u) << caso.caso;
    EXPECT_EQ(e.lineas[2], "INFO: Entrenando con 5 secuencias. Épocas: 4, Batch Size: 5.") << caso.caso;
    EXPECT_EQ(e.lineas[3], "INFO: Modelo re-entrenado y guardado en 'baccarat_predictor_lstm_model.h5'.") << caso.caso;
    EXPECT_EQ(e.modelo->configuracion(), c) << caso.caso;
  }
}

// Doctors a saved file through the HDF5 library and seals it again, as a hostile writer
// that knows the format would: the loader's own checks must then refuse it.
void editar_hdf5(const fs::path& archivo, const std::function<void(hid_t)>& cambio) {
  hid_t f = H5Fopen(archivo.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  cambio(f);
  H5Fclose(f);
  pruebas::sellar_archivo(archivo);
}

// Damage after the save, as a disk or a copy would do it: the seal no longer matches.
void poner_a_cero(const fs::path& archivo, std::uintmax_t desde, std::size_t cuantos) {
  std::fstream f(archivo, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(desde));
  const std::string ceros(cuantos, '\0');
  f.write(ceros.data(), static_cast<std::streamsize>(ceros.size()));
}

void reemplazar_conjunto(hid_t f, const char* ruta, std::vector<hsize_t> forma, hid_t tipo) {
  H5Ldelete(f, ruta, H5P_DEFAULT);
  hid_t s = H5Screate_simple(int(forma.size()), forma.data(), nullptr);
  hid_t d = H5Dcreate2(f, ruta, tipo, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  H5Dclose(d);
  H5Sclose(s);
}

// Rewrites an integer attribute. Deleted and created again: HDF5 1.10 cannot H5Awrite to an
// attribute of a file reopened read-write ("can't locate open attribute").
void fijar_entero(hid_t f, const char* objeto, const char* nombre, long long v) {
  ASSERT_GE(H5Adelete_by_name(f, objeto, nombre, H5P_DEFAULT), 0);
  hid_t s = H5Screate(H5S_SCALAR);
  hid_t a = H5Acreate_by_name(f, objeto, nombre, H5T_STD_I64LE, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(H5Awrite(a, H5T_NATIVE_LLONG, &v), 0);
  H5Aclose(a);
  H5Sclose(s);
}

void truncar(const fs::path& archivo, double fraccion) {
  fs::resize_file(archivo, std::uintmax_t(double(fs::file_size(archivo)) * fraccion));
}

// Untrusted files are refused with one line that names what is wrong, and the slot stays
// empty. The expected fragment is what the user needs to find the fault.
TEST(CargaInicial, damagedOrHostileFilesAreRefusedWithAUsefulMessage) {
  const struct {
    const char* caso;
    std::function<void(const fs::path&)> danar;
    std::string fragmento;
  } casos[] = {
      {"empty file", [](const fs::path& a) { truncar(a, 0.0); }, "'baccarat_predictor_lstm_model.h5' está vacío"},
      {"truncated inside the magic line", [](const fs::path& a) { fs::resize_file(a, 10); },
       "está dañado: su sello está cortado"},
      {"truncated inside the seal", [](const fs::path& a) { fs::resize_file(a, 100); }, "está dañado: su sello está cortado"},
      {"truncated to 1 %", [](const fs::path& a) { truncar(a, 0.01); }, "cortado o alargado desde que se guardó"},
      {"truncated to half", [](const fs::path& a) { truncar(a, 0.5); }, "cortado o alargado desde que se guardó"},
      {"last byte cut", [](const fs::path& a) { fs::resize_file(a, fs::file_size(a) - 1); }, "cortado o alargado desde que se guardó"},
      {"a lost page inside the data",
       [](const fs::path& a) { poner_a_cero(a, fs::file_size(a) / 2, 4096); }, "ya no coincide con la suma de comprobación"},
      {"one flipped byte", [](const fs::path& a) {
         std::fstream f(a, std::ios::in | std::ios::out | std::ios::binary);
         f.seekg(static_cast<std::streamoff>(fs::file_size(a) - 10));
         char c = 0;
         f.read(&c, 1);
         c = static_cast<char>(c ^ 0x10);
         f.seekp(static_cast<std::streamoff>(fs::file_size(a) - 10));
         f.write(&c, 1);
       }, "ya no coincide con la suma de comprobación"},
      {"sealed garbage",
       [](const fs::path& a) {
         std::ofstream(a, std::ios::trunc) << std::string(5000, '\x7f');
         pruebas::sellar_archivo(a);
       },
       "no es un archivo HDF5 legible (file signature not found)"},
      {"directory", [](const fs::path& a) { fs::remove(a); fs::create_directory(a); }, "es una carpeta"},
      {"missing dataset",
       [](const fs::path& a) { editar_hdf5(a, [](hid_t f) { H5Ldelete(f, "pesos/lstm_2/backward/bias", H5P_DEFAULT); }); },
       "falta el conjunto de datos 'pesos/lstm_2/backward/bias'"},
      {"misshapen dataset",
       [](const fs::path& a) { editar_hdf5(a, [](hid_t f) { reemplazar_conjunto(f, "pesos/dense_2/kernel", {4, 2}, H5T_IEEE_F32LE); }); },
       "el conjunto de datos 'pesos/dense_2/kernel' tiene la forma (4, 2) y se esperaba (4, 3)"},
      {"float64 dataset",
       [](const fs::path& a) { editar_hdf5(a, [](hid_t f) { reemplazar_conjunto(f, "optimizador/v/embedding/embeddings", {3, 2}, H5T_IEEE_F64LE); }); },
       "el conjunto de datos 'optimizador/v/embedding/embeddings' no es float32"},
      {"huge layer", [](const fs::path& a) { editar_hdf5(a, [](hid_t f) { fijar_entero(f, "configuracion", "unidades_capa_1", 1LL << 40); }); },
       "'configuracion:unidades_capa_1' = 1099511627776 está fuera de [1, 4096]"},
      {"sizes in range but too many weights",
       [](const fs::path& a) { editar_hdf5(a, [](hid_t f) {
         fijar_entero(f, "configuracion", "unidades_capa_1", 4096);
         fijar_entero(f, "configuracion", "unidades_capa_2", 4096);
       }); },
       "pesos, más de"},
      {"future format", [](const fs::path& a) { editar_hdf5(a, [](hid_t f) { fijar_entero(f, "/", "format_version", 2); }); },
       "format_version 2 no se admite"},
      {"missing group", [](const fs::path& a) { editar_hdf5(a, [](hid_t f) { H5Ldelete(f, "optimizador", H5P_DEFAULT); }); },
       "falta el grupo 'optimizador'"},
  };
  for (const auto& c : casos) {
    EntornoModelo e;
    guardar_modelo(*red_entrenada(pruebas::red_diminuta()), e.archivo());
    c.danar(e.archivo());
    cargar_modelo_inicial_lstm(e.contexto);
    ASSERT_EQ(e.lineas.size(), 1u) << c.caso;
    const std::string& l = e.lineas[0];
    EXPECT_EQ(l.rfind(NO_SE_PUDO, 0), 0u) << c.caso << ": " << l;
    EXPECT_TRUE(l.size() > SE_CREARA.size() && l.compare(l.size() - SE_CREARA.size(), SE_CREARA.size(), SE_CREARA) == 0)
        << c.caso << ": " << l;
    EXPECT_NE(l.find(c.fragmento), std::string::npos) << c.caso << ": " << l;
    EXPECT_FALSE(e.modelo) << c.caso;
  }
}

// After a refused file the first cycle builds a new network and replaces the file.
TEST(CargaInicial, firstCycleAfterARefusedFileReplacesIt) {
  EntornoModelo e;
  std::ofstream(e.archivo()) << "not a model";
  cargar_modelo_inicial_lstm(e.contexto);
  e.historial = historial_ciclico(20);
  entrenar_y_guardar_modelo_lstm(e.contexto);
  ASSERT_TRUE(e.modelo);
  EXPECT_EQ(cargar_modelo(e.archivo())->pasos_adam(), 5);
}

// A file without the seal was not written by this program, whatever it holds: a whole
// network another HDF5 tool wrote, text, garbage, or one of the fuzz finds kept in the
// repository on which the HDF5 library crashes or loops for ever. It is refused as
// incompatible before the library reads a byte of it, so the load returns, and this
// process is still here.
TEST(CargaInicial, aFileWithoutTheSealIsRefusedUnreadAsIncompatible) {
  const fs::path datos = fs::path(QUORVANE_SOURCE_DIR) / "tests" / "reliability" / "datos";
  const struct {
    const char* caso;
    std::function<void(const fs::path&)> preparar;
  } casos[] = {
      {"a whole network without the seal",
       [](const fs::path& a) {
         guardar_modelo(*red_entrenada(pruebas::red_diminuta()), a);
         pruebas::quitar_sello(a);
       }},
      {"text", [](const fs::path& a) { std::ofstream(a) << "not a model"; }},
      {"garbage", [](const fs::path& a) { std::ofstream(a) << std::string(5000, '\x7f'); }},
      {"a file the HDF5 library crashes on",
       [&datos](const fs::path& a) { fs::copy_file(datos / "modelo_atributo_danado.h5", a); }},
      {"a file the HDF5 library loops on",
       [&datos](const fs::path& a) { fs::copy_file(datos / "modelo_montones_en_bucle.h5", a); }},
  };
  for (const auto& c : casos) {
    EntornoModelo e;
    c.preparar(e.archivo());
    EXPECT_THROW(cargar_modelo(e.archivo()), ModeloAjeno) << c.caso;
    cargar_modelo_inicial_lstm(e.contexto);
    EXPECT_EQ(e.lineas, std::vector<std::string>{"ADVERTENCIA: Modelo guardado incompatible. Se creará uno nuevo."})
        << c.caso;
    EXPECT_FALSE(e.modelo) << c.caso;
  }
}

}  // namespace
}  // namespace quorvane
