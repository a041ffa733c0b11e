// Saving the model file: the order of its file calls, short failure messages, links,
// other saves' temporaries, and refused files kept aside instead of overwritten.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archivos/archivos.h"
#include "contexto_prueba.h"
#include "sequence_model/archivo_modelo.h"
#include "sequence_model/operaciones_modelo.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using pruebas::EntornoModelo;
using pruebas::contenido;
using pruebas::historial_ciclico;
using pruebas::nombres_en;

const std::string MODELO = "baccarat_predictor_lstm_model.h5";
const std::string FALLO = "ERROR CRÍTICO: Falló el hilo de entrenamiento: ";
const std::string GUARDADO = "INFO: Modelo re-entrenado y guardado en '" + MODELO + "'.";
const std::string APARTADO = "ADVERTENCIA: El modelo guardado que no se pudo usar se conserva como '";
const std::string INCOMPATIBLE = "ADVERTENCIA: Modelo guardado incompatible. Se creará uno nuevo.";

std::unique_ptr<RedLstm> red_pequena(std::uint64_t semilla = 4) {
  std::mt19937_64 g(semilla);
  return construir_modelo_lstm(pruebas::red_diminuta(), g);
}

std::vector<std::string> con_prefijo(const fs::path& carpeta, const std::string& prefijo) {
  std::vector<std::string> n;
  for (const auto& x : nombres_en(carpeta))
    if (x.rfind(prefijo, 0) == 0) n.push_back(x);
  return n;
}

bool contiene(const std::vector<std::string>& lineas, const std::string& linea) {
  return std::find(lineas.begin(), lineas.end(), linea) != lineas.end();
}

// Runs one cycle that trains and saves (20 outcomes: 5 windows).
void un_ciclo(EntornoModelo& e) {
  e.lineas.clear();
  e.historial = historial_ciclico(20);
  entrenar_y_guardar_modelo_lstm(e.contexto);
}

// ---------------------------------------------------------------------------------------------
// The order of the file calls

// Puts `llamadas` in place of the save's file calls for its lifetime, then the real ones.
class Sustitucion {
 public:
  explicit Sustitucion(const archivos::LlamadasArchivo& llamadas) { modelo_interno::llamadas_archivo() = llamadas; }
  ~Sustitucion() { modelo_interno::llamadas_archivo() = archivos::llamadas_del_sistema(); }
  Sustitucion(const Sustitucion&) = delete;
  Sustitucion& operator=(const Sustitucion&) = delete;
};

// While one lives, the save's calls go through it: it records each with the file's last
// component, the folder's open and sync as one "sincronizar carpeta", and passes it on.
// Consecutive writes are one entry. `fallar_en` makes that call fail with `error` instead.
struct Grabadora {
  std::vector<std::string> llamadas;
  std::map<int, std::string> nombres;  // "" for the folder
  std::string fallar_en;
  int error = EIO;

  Grabadora() : sustitucion_(tabla()) { activa_ = this; }
  ~Grabadora() { activa_ = nullptr; }

  void anotar(const std::string& llamada) {
    if (llamadas.empty() || llamadas.back() != llamada) llamadas.push_back(llamada);
  }

 private:
  static bool falla(const char* llamada) {
    if (activa_->fallar_en != llamada) return false;
    errno = activa_->error;
    return true;
  }
  static archivos::LlamadasArchivo tabla() {
    archivos::LlamadasArchivo t = archivos::llamadas_del_sistema();
    t.abrir = [](const char* ruta, int banderas, mode_t modo) {
      if (falla("abrir")) return -1;
      const int fd = archivos::llamadas_del_sistema().abrir(ruta, banderas, modo);
      const bool carpeta = (banderas & O_DIRECTORY) != 0;
      activa_->nombres[fd] = carpeta ? "" : fs::path(ruta).filename().string();
      if (!carpeta) activa_->anotar("abrir " + activa_->nombres[fd]);
      return fd;
    };
    t.escribir = [](int fd, const void* datos, std::size_t n) {
      if (falla("escribir")) return ssize_t{-1};
      activa_->anotar("escribir " + activa_->nombres[fd]);
      return archivos::llamadas_del_sistema().escribir(fd, datos, n);
    };
    t.sincronizar = [](int fd) {
      const std::string& nombre = activa_->nombres[fd];
      if (nombre.empty()) {
        activa_->anotar("sincronizar carpeta");
      } else {
        if (falla("sincronizar")) return -1;
        activa_->anotar("sincronizar " + nombre);
      }
      return archivos::llamadas_del_sistema().sincronizar(fd);
    };
    t.renombrar = [](const char* de, const char* a) {
      if (falla("renombrar")) return -1;
      activa_->anotar("renombrar " + fs::path(de).filename().string() + " " + fs::path(a).filename().string());
      return archivos::llamadas_del_sistema().renombrar(de, a);
    };
    return t;
  }
  static inline Grabadora* activa_ = nullptr;
  Sustitucion sustitucion_;
};

// The new file must be whole on disk before its name replaces the old one, and the rename
// itself on disk after: write, sync, rename, sync the folder. A kill test cannot see a
// rename done before the sync (the page cache survives a killed process); only a power cut
// would, so the order is checked here.
TEST(GuardadoModelo, theTemporaryIsWrittenAndSyncedBeforeTheRenameAndTheFolderSyncedAfter) {
  pruebas::CarpetaTemporal carpeta;
  Grabadora g;
  guardar_modelo(*red_pequena(), carpeta.ruta() / "m.h5");
  const std::string tmp = "m.h5.tmp-" + std::to_string(::getpid());
  EXPECT_EQ(g.llamadas, (std::vector<std::string>{"abrir " + tmp, "escribir " + tmp, "sincronizar " + tmp,
                                                  "renombrar " + tmp + " m.h5", "sincronizar carpeta"}));
  EXPECT_NO_THROW(cargar_modelo(carpeta.ruta() / "m.h5"));
}

// Any failing call fails the cycle with one short line (the system's error text and the
// file's name, nothing of its folder) and leaves the previous file and no temporary behind.
TEST(GuardadoModelo, aFailingFileCallFailsTheSaveAndKeepsThePreviousFile) {
  const struct {
    const char* llamada;
    int error;
    std::string motivo;
  } casos[] = {
      {"abrir", EACCES, "no se pudo escribir '" + MODELO + "': Permission denied"},
      {"escribir", ENOSPC, "no se pudo escribir '" + MODELO + "': No space left on device"},
      {"sincronizar", EIO, "no se pudo escribir '" + MODELO + "': Input/output error"},
      {"renombrar", EXDEV, "no se pudo reemplazar '" + MODELO + "': Invalid cross-device link"},
  };
  for (const auto& c : casos) {
    EntornoModelo e;
    guardar_modelo(*red_pequena(), e.archivo());
    const std::string antes = contenido(e.archivo());
    {
      Grabadora g;
      g.fallar_en = c.llamada;
      g.error = c.error;
      un_ciclo(e);
    }
    EXPECT_TRUE(contiene(e.lineas, FALLO + c.motivo)) << c.llamada << ": " << ::testing::PrintToString(e.lineas);
    EXPECT_FALSE(contiene(e.lineas, GUARDADO)) << c.llamada;
    EXPECT_EQ(contenido(e.archivo()), antes) << c.llamada;
    EXPECT_EQ(nombres_en(e.carpeta.ruta()), std::vector<std::string>{MODELO}) << c.llamada;
  }
}

// ---------------------------------------------------------------------------------------------
// A failing disk

// Sets the largest file this process may write, with SIGXFSZ ignored so that a write past
// it fails with EFBIG, as on a full disk; restores both on destruction.
class LimiteTamanoArchivo {
 public:
  explicit LimiteTamanoArchivo(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &antes_);
    senal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit nuevo = antes_;
    nuevo.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &nuevo);
  }
  ~LimiteTamanoArchivo() {
    ::setrlimit(RLIMIT_FSIZE, &antes_);
    ::signal(SIGXFSZ, senal_);
  }

 private:
  rlimit antes_{};
  sighandler_t senal_{};
};

// A save the disk refuses says why in a few words: no absolute path, no time stamp, no
// buffer address or byte counts from a library's report.
TEST(GuardadoModelo, aSaveTheDiskRefusesGivesTheSystemsReasonAndTheFileName) {
  {
    EntornoModelo e;
    {
      LimiteTamanoArchivo limite(4096);
      un_ciclo(e);
    }
    EXPECT_TRUE(contiene(e.lineas, FALLO + "no se pudo escribir '" + MODELO + "': File too large"))
        << ::testing::PrintToString(e.lineas);
    EXPECT_TRUE(nombres_en(e.carpeta.ruta()).empty());
  }
  {
    EntornoModelo e;
    e.contexto.MODEL_FILENAME_LSTM = e.carpeta.ruta() / "no-such-folder" / MODELO;
    un_ciclo(e);
    EXPECT_TRUE(contiene(e.lineas, FALLO + "no se pudo escribir '" + MODELO + "': No such file or directory"))
        << ::testing::PrintToString(e.lineas);
  }
}

// ---------------------------------------------------------------------------------------------
// Links

// A save through a symbolic link replaces the file the link leads to; the link stays a link
// and the temporary is made beside the target (a rename cannot cross file systems).
TEST(GuardadoModelo, aSaveThroughALinkReplacesTheFileItLeadsTo) {
  const struct {
    const char* caso;
    bool objetivo_existe;
    std::function<void(const fs::path& enlace, const fs::path& objetivo)> enlazar;
  } casos[] = {
      {"relative link", true, [](const fs::path& l, const fs::path&) { fs::create_symlink("datos/real.h5", l); }},
      {"absolute link", true, [](const fs::path& l, const fs::path& o) { fs::create_symlink(o, l); }},
      {"chain of two links", true,
       [](const fs::path& l, const fs::path& o) {
         fs::create_symlink(o, l.parent_path() / "intermedio.h5");
         fs::create_symlink("intermedio.h5", l);
       }},
      {"dangling link", false, [](const fs::path& l, const fs::path&) { fs::create_symlink("datos/real.h5", l); }},
  };
  for (const auto& c : casos) {
    EntornoModelo e;
    const fs::path objetivo = e.carpeta.ruta() / "datos" / "real.h5";
    fs::create_directory(objetivo.parent_path());
    if (c.objetivo_existe) guardar_modelo(*red_pequena(), objetivo);
    c.enlazar(e.archivo(), objetivo);
    cargar_modelo_inicial_lstm(e.contexto);
    un_ciclo(e);
    un_ciclo(e);
    EXPECT_TRUE(contiene(e.lineas, GUARDADO)) << c.caso << ": " << ::testing::PrintToString(e.lineas);
    EXPECT_TRUE(fs::is_symlink(e.archivo())) << c.caso;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(objetivo))) << c.caso;
    EXPECT_EQ(cargar_modelo(objetivo)->pasos_adam(), e.modelo->pasos_adam()) << c.caso;
    EXPECT_TRUE(con_prefijo(objetivo.parent_path(), "real.h5.tmp-").empty()) << c.caso;
    EXPECT_TRUE(con_prefijo(e.carpeta.ruta(), MODELO + ".tmp-").empty()) << c.caso;
  }
}

// ---------------------------------------------------------------------------------------------
// Temporaries of other saves

// Two instances of the program in one folder: while one save is between writing its
// temporary and renaming it, the other's save or start-up load runs. Neither may take the
// first one's temporary away; a temporary whose writer has ended is removed.
TEST(GuardadoModelo, aTemporaryIsRemovedOnlyWhenItsWriterHasEnded) {
  const struct {
    const char* otra;
    std::function<void(EntornoModelo&)> correr;
  } casos[] = {
      {"another save", [](EntornoModelo& e) { guardar_modelo(*red_pequena(9), e.archivo()); }},
      {"a start-up load", [](EntornoModelo& e) { cargar_modelo_inicial_lstm(e.contexto); }},
  };
  for (const auto& c : casos) {
    EntornoModelo e;
    const fs::path abandonado = e.carpeta.ruta() / (MODELO + ".tmp-999999");
    std::ofstream(abandonado) << "half a file";
    EntornoModelo otra;  // the other instance: same folder, its own state
    otra.contexto.MODEL_FILENAME_LSTM = e.archivo();
    // The other instance runs inside this save's first fsync; its own calls, that fsync's
    // among them, go through the same table and on to the system.
    static std::function<void()> otra_instancia;
    otra_instancia = [&] { c.correr(otra); };
    archivos::LlamadasArchivo llamadas = archivos::llamadas_del_sistema();
    llamadas.sincronizar = [](int fd) {
      if (otra_instancia) std::exchange(otra_instancia, nullptr)();
      return ::fsync(fd);
    };
    {
      Sustitucion sustitucion(llamadas);
      EXPECT_NO_THROW(guardar_modelo(*red_pequena(), e.archivo())) << c.otra;
    }
    const bool corrida = otra_instancia == nullptr;
    otra_instancia = nullptr;
    EXPECT_TRUE(corrida);
    EXPECT_EQ(cargar_modelo(e.archivo())->pesos(), red_pequena()->pesos()) << c.otra;
    EXPECT_FALSE(fs::exists(abandonado)) << c.otra;
    EXPECT_TRUE(con_prefijo(e.carpeta.ruta(), MODELO + ".tmp-").empty()) << c.otra;
  }
}

// ---------------------------------------------------------------------------------------------
// Refused files

// A file the start-up load refused holds what may be the user's trained network: the first
// save moves it aside under a name that says so and prints one line naming it; later saves
// replace their own file as usual. A file without the seal, a damaged one and a network that
// does not fit the program's windows are all kept so.
TEST(ArchivoRechazado, theFirstSaveMovesARefusedFileAsideAndSaysWhere) {
  const struct {
    const char* caso;
    std::function<void(const fs::path&)> preparar;
    std::string carga;
  } casos[] = {
      {"not a model", [](const fs::path& a) { std::ofstream(a) << "not a model"; }, INCOMPATIBLE},
      {"a whole network without the seal",
       [](const fs::path& a) {
         guardar_modelo(*red_pequena(), a);
         pruebas::quitar_sello(a);
       },
       INCOMPATIBLE},
      {"damaged",
       [](const fs::path& a) {
         guardar_modelo(*red_pequena(), a);
         fs::resize_file(a, fs::file_size(a) - 1);
       },
       "ADVERTENCIA: No se pudo cargar el modelo: "},
      {"incompatible",
       [](const fs::path& a) {
         ConfiguracionRed c = pruebas::red_diminuta();
         c.clases_salida = 2;
         std::mt19937_64 g(1);
         guardar_modelo(*construir_modelo_lstm(c, g), a);
       },
       INCOMPATIBLE},
  };
  for (const auto& c : casos) {
    EntornoModelo e;
    c.preparar(e.archivo());
    const std::string original = contenido(e.archivo());
    cargar_modelo_inicial_lstm(e.contexto);
    ASSERT_EQ(e.lineas.size(), 1u) << c.caso;
    EXPECT_EQ(e.lineas[0].rfind(c.carga, 0), 0u) << c.caso << ": " << e.lineas[0];
    un_ciclo(e);
    const auto copias = con_prefijo(e.carpeta.ruta(), MODELO + ".rechazado-");
    ASSERT_EQ(copias.size(), 1u) << c.caso;
    EXPECT_EQ(contenido(e.carpeta.ruta() / copias[0]), original) << c.caso;
    EXPECT_TRUE(contiene(e.lineas, APARTADO + copias[0] + "'.")) << c.caso << ": " << ::testing::PrintToString(e.lineas);
    EXPECT_TRUE(contiene(e.lineas, GUARDADO)) << c.caso;
    EXPECT_NO_THROW(cargar_modelo(e.archivo())) << c.caso;
    un_ciclo(e);
    EXPECT_EQ(con_prefijo(e.carpeta.ruta(), MODELO + ".rechazado-").size(), 1u) << c.caso;
    EXPECT_FALSE(contiene(e.lineas, APARTADO + copias[0] + "'.")) << c.caso;
  }
}

// Only the newest few refused copies are kept; and a file that has changed since it was
// refused (another instance saved a good one meanwhile) is replaced, not moved aside.
TEST(ArchivoRechazado, onlyTheNewestCopiesAreKeptAndAFileChangedSinceIsReplaced) {
  {
    EntornoModelo e;
    for (const char* viejo : {"20200101-000000", "20200102-000000", "20200103-000000", "20200103-000000-2"})
      std::ofstream(e.carpeta.ruta() / (MODELO + ".rechazado-" + viejo)) << viejo;
    std::ofstream(e.archivo()) << "not a model";
    cargar_modelo_inicial_lstm(e.contexto);
    un_ciclo(e);
    const auto copias = con_prefijo(e.carpeta.ruta(), MODELO + ".rechazado-");
    ASSERT_EQ(copias.size(), std::size_t(COPIAS_RECHAZADAS_MODELO));
    EXPECT_EQ(copias[0], MODELO + ".rechazado-20200103-000000");
    EXPECT_EQ(copias[1], MODELO + ".rechazado-20200103-000000-2");
    EXPECT_EQ(contenido(e.carpeta.ruta() / copias[2]), "not a model");
  }
  {
    EntornoModelo e;
    std::ofstream(e.archivo()) << "not a model";
    cargar_modelo_inicial_lstm(e.contexto);
    fs::remove(e.archivo());
    guardar_modelo(*red_pequena(), e.archivo());  // the other instance's save
    un_ciclo(e);
    EXPECT_TRUE(contiene(e.lineas, GUARDADO));
    EXPECT_TRUE(con_prefijo(e.carpeta.ruta(), MODELO + ".rechazado-").empty());
  }
}

}  // namespace
}  // namespace quorvane
