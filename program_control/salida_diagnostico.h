#pragma once
// Diagnostic lines on standard output.
//
// Every line is handed to the kernel in one write(2), newline included, straight from the
// calling thread: no stdio buffer sits between, so a pipe sees each line the moment it is
// printed and lines from the interface thread and a worker never mix within a line.
#include <string>

namespace quorvane {

// Writes `linea` followed by '\n' to standard output as one whole write. Never throws; a
// failed write (closed pipe, full disk) drops the line, since there is nowhere to report it.
void escribir_linea(const std::string& linea) noexcept;

// The same for any open descriptor (standard error for the start-up messages).
void escribir_linea_en(int descriptor, const std::string& linea) noexcept;

}  // namespace quorvane
