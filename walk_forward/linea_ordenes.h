#pragma once
// The quorvane-evaluar command: its options, its progress line and its outputs. Exit status
// 0 when the evaluation ran, 1 when it failed on the way, 2 for a bad option or an unusable
// log, 130 when interrupted (SIGINT, SIGTERM). Every failure is one "ERROR: ..." line on
// standard error.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct OpcionesLinea {
  std::optional<std::filesystem::path> registro;  // none: registro_por_defecto()
  std::size_t ultimas = 0;                        // 0: every hand
  int semillas = 4;
  std::uint64_t semilla_inicial = 1;
  std::optional<std::filesystem::path> csv, json, png;
  bool ayuda = false;
};

// The options in `argumentos` (without the program's name). Throws ErrorEvaluacion with the
// line to print for an unknown option, a missing or bad value, or a second log.
OpcionesLinea leer_opciones(const std::vector<std::string>& argumentos);

// The --help text.
std::string texto_ayuda();

// What main does.
int ejecutar_evaluador(int argc, char** argv);

}  // namespace quorvane
