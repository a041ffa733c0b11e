#pragma once

// Test side of the outcome log's file calls: a guard that puts back the real calls when it
// goes out of scope, and a recorder that notes every call (with its descriptor) before it
// does the real thing, or fails it on demand.

#include <cerrno>
#include <string>
#include <vector>

#include "outcome_log/llamadas_archivo.h"

namespace quorvane::prueba {

// Swaps in `llamadas` for its lifetime.
class SustitucionLlamadas {
 public:
  explicit SustitucionLlamadas(const archivos::LlamadasArchivo& llamadas) {
    registro_interno::llamadas_archivo() = llamadas;
  }
  ~SustitucionLlamadas() { registro_interno::llamadas_archivo() = archivos::llamadas_del_sistema(); }
  SustitucionLlamadas(const SustitucionLlamadas&) = delete;
  SustitucionLlamadas& operator=(const SustitucionLlamadas&) = delete;
};

struct Llamada {
  std::string nombre;  // "abrir", "estado", "leer_en", "escribir", "posicion", "sincronizar", "recortar", "cerrar",
                       // "bloquear"
  int fd;              // the descriptor (for "abrir": the one returned)
  long long valor;     // bytes asked (escribir, leer_en), length (recortar), flags (abrir), operation
                       // (bloquear), else 0
};

// What the recorder does; reset by Grabadora's constructor.
struct Guion {
  std::vector<Llamada> llamadas;
  std::string falla;              // the call to fail ("" for none)
  int error = EIO;                // errno of that failure
  long long escritura_corta = -1;  // when >= 0, "escribir" writes only this many bytes
};

inline Guion& guion() {
  static Guion g;
  return g;
}

inline bool debe_fallar(const char* nombre) {
  if (guion().falla != nombre) return false;
  errno = guion().error;
  return true;
}

// Records every call and passes it on to the system unless the script says otherwise.
class Grabadora {
 public:
  Grabadora() : sustitucion_(llamadas()) { guion() = Guion{}; }

  static archivos::LlamadasArchivo llamadas() {
    return {
        [](const char* ruta, int banderas, mode_t modo) {
          const int fd = debe_fallar("abrir") ? -1 : archivos::llamadas_del_sistema().abrir(ruta, banderas, modo);
          guion().llamadas.push_back({"abrir", fd, banderas});
          return fd;
        },
        [](int fd, struct stat* estado) {
          guion().llamadas.push_back({"estado", fd, 0});
          return debe_fallar("estado") ? -1 : archivos::llamadas_del_sistema().estado(fd, estado);
        },
        [](int fd, void* datos, std::size_t tamano, off_t desde) {
          guion().llamadas.push_back({"leer_en", fd, static_cast<long long>(tamano)});
          return debe_fallar("leer_en") ? ssize_t{-1} : archivos::llamadas_del_sistema().leer_en(fd, datos, tamano, desde);
        },
        [](int fd, const void* datos, std::size_t tamano) {
          guion().llamadas.push_back({"escribir", fd, static_cast<long long>(tamano)});
          if (debe_fallar("escribir")) return ssize_t{-1};
          if (guion().escritura_corta >= 0 && static_cast<std::size_t>(guion().escritura_corta) < tamano) {
            tamano = static_cast<std::size_t>(guion().escritura_corta);
          }
          return archivos::llamadas_del_sistema().escribir(fd, datos, tamano);
        },
        [](int fd, off_t desplazamiento, int desde) {
          guion().llamadas.push_back({"posicion", fd, 0});
          return debe_fallar("posicion") ? off_t{-1} : archivos::llamadas_del_sistema().posicion(fd, desplazamiento, desde);
        },
        [](int fd) {
          guion().llamadas.push_back({"sincronizar", fd, 0});
          return debe_fallar("sincronizar") ? -1 : archivos::llamadas_del_sistema().sincronizar(fd);
        },
        [](int fd, off_t longitud) {
          guion().llamadas.push_back({"recortar", fd, static_cast<long long>(longitud)});
          return debe_fallar("recortar") ? -1 : archivos::llamadas_del_sistema().recortar(fd, longitud);
        },
        [](int fd) {
          guion().llamadas.push_back({"cerrar", fd, 0});
          return archivos::llamadas_del_sistema().cerrar(fd);
        },
        [](int fd, int operacion) {
          guion().llamadas.push_back({"bloquear", fd, operacion});
          return debe_fallar("bloquear") ? -1 : archivos::llamadas_del_sistema().bloquear(fd, operacion);
        },
        archivos::llamadas_del_sistema().renombrar,  // the log never renames
    };
  }

  const std::vector<Llamada>& registro() const { return guion().llamadas; }

 private:
  SustitucionLlamadas sustitucion_;
};

}  // namespace quorvane::prueba
