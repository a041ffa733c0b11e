// Without the HDF5 library. Before its first load or save this program asks for the library
// under a soname no system has, so every load and save finds it missing, as on a machine
// where the package's dependency was removed.
#include <gtest/gtest.h>

#include <algorithm>

#include "contexto_prueba.h"
#include "sequence_model/archivo_modelo.h"
#include "sequence_model/biblioteca_hdf5.h"
#include "sequence_model/operaciones_modelo.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using pruebas::contenido;
using pruebas::nombres_en;

const std::string SONAME_AUSENTE = "libquorvane-sin-hdf5.so.0";

// A start keeps the model file as it is and says why it could not be read; a cycle still
// trains a network, and its failed save says why too, and so does every later one. None
// touches the file or the folder: a file that could not be read is not set aside as damaged,
// and no temporary is left.
TEST(SinHdf5, theModelFileIsKeptAsItIsAndTheLoadAndTheSaveSayWhy) {
  ASSERT_TRUE(fijar_soname_hdf5(SONAME_AUSENTE)) << "the library was asked for before the test";
  pruebas::EntornoModelo e;
  fs::copy_file(fs::path(QUORVANE_SOURCE_DIR) / "assets" / "baccarat_predictor_lstm_model.h5", e.archivo());
  const std::string antes = contenido(e.archivo());
  const std::string falta = "no se pudo cargar " + SONAME_AUSENTE;

  cargar_modelo_inicial_lstm(e.contexto);
  EXPECT_EQ(e.modelo, nullptr);
  ASSERT_EQ(e.lineas.size(), 1u) << ::testing::PrintToString(e.lineas);
  EXPECT_EQ(e.lineas[0].rfind("ADVERTENCIA: No se pudo cargar el modelo: ", 0), 0u) << e.lineas[0];
  EXPECT_NE(e.lineas[0].find(falta), std::string::npos) << e.lineas[0];
  EXPECT_FALSE(fijar_soname_hdf5("libhdf5_serial.so.103")) << "the soname changed after the first load";

  e.historial = pruebas::historial_ciclico(60);
  for (int ciclo = 1; ciclo <= 2; ++ciclo) {
    e.lineas.clear();
    entrenar_y_guardar_modelo_lstm(e.contexto);
    EXPECT_NE(e.modelo, nullptr) << "the cycle's network stays in the slot";
    EXPECT_FALSE(e.ocupado.load());
    const auto error = std::find_if(e.lineas.begin(), e.lineas.end(), [](const std::string& l) {
      return l.rfind("ERROR CRÍTICO: Falló el hilo de entrenamiento: ", 0) == 0;
    });
    ASSERT_NE(error, e.lineas.end()) << "cycle " << ciclo << ": " << ::testing::PrintToString(e.lineas);
    EXPECT_NE(error->find("no se pudo guardar"), std::string::npos) << *error;
    EXPECT_NE(error->find(falta), std::string::npos) << *error;
    for (const auto& l : e.lineas) EXPECT_EQ(l.find("guardado en"), std::string::npos) << l;
  }

  EXPECT_EQ(nombres_en(e.carpeta.ruta()), std::vector<std::string>{e.archivo().filename().string()});
  EXPECT_TRUE(contenido(e.archivo()) == antes) << "the model file changed";
}

}  // namespace
}  // namespace quorvane
