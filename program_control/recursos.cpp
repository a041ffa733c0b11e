#include "program_control/recursos.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace quorvane {

namespace fs = std::filesystem;

namespace {

// A file every installed data folder holds; its presence tells an installed program from a
// build tree that merely has a share/ folder next to it.
constexpr const char* kArchivoTestigo = "FONDO_2.PNG";

fs::path directorio_personal() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/tmp";
}

// "'name': reason", the file named by its last component as every diagnostic line does.
std::string fallo_archivo(const fs::path& archivo, const std::error_code& error) {
  std::string texto = "'";
  texto.append(archivo.filename().string()).append("': ").append(error.message());
  return texto;
}

}  // namespace

std::optional<fs::path> directorio_datos_instalados() {
  std::error_code error;
  const fs::path ejecutable = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  const fs::path datos = ejecutable.parent_path().parent_path() / "share" / "quorvane";
  if (ejecutable.parent_path().filename() != "bin") return std::nullopt;
  if (!fs::is_regular_file(datos / kArchivoTestigo, error)) return std::nullopt;
  return datos;
}

fs::path directorio_datos_usuario() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
  const fs::path base = (xdg != nullptr && xdg[0] == '/') ? fs::path(xdg) : directorio_personal() / ".local" / "share";
  return base / "quorvane";
}

std::string preparar_directorio_usuario(const fs::path& instalados, const fs::path& usuario) {
  std::error_code error;
  fs::create_directories(usuario, error);
  if (error) return fallo_archivo(usuario, error);
  std::string fallos;
  for (const auto& entrada : fs::directory_iterator(instalados, error)) {
    if (!entrada.is_regular_file()) continue;
    const fs::path destino = usuario / entrada.path().filename();
    std::error_code e;
    if (fs::exists(fs::symlink_status(destino, e))) continue;  // never overwrite the user's file
    // Copy to a temporary name and rename, so an interrupted copy never leaves a partial
    // model file or log that a later start would take for the user's own.
    fs::path temporal = usuario;
    temporal /= std::string(".").append(entrada.path().filename().string()).append(".copiando");
    fs::copy_file(entrada.path(), temporal, fs::copy_options::overwrite_existing, e);
    if (!e) fs::rename(temporal, destino, e);
    if (e) {
      // The clean-up has its own error code: a successful remove must not turn the copy's
      // failure (a full disk, say) into "Success".
      std::error_code limpieza;
      fs::remove(temporal, limpieza);
      if (!fallos.empty()) fallos.append("; ");
      fallos.append(fallo_archivo(entrada.path(), e));
    }
  }
  if (error) return fallo_archivo(instalados, error);
  return fallos;
}

fs::path directorio_recursos() {
  if (directorio_datos_instalados()) return directorio_datos_usuario();
  std::error_code error;
  fs::path actual = fs::current_path(error);
  if (error) return fs::path(".");
  return actual;
}

fs::path resource_path(const std::string& nombre) { return directorio_recursos() / nombre; }

}  // namespace quorvane
