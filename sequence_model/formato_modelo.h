#pragma once
// The model file's format: a whole network (settings, weights, compile settings, Adam's step
// count and moments) as the bytes of one sealed HDF5 file, and back. Layout in
// docs/model_file.md. The bytes are built and read in memory; putting them on disk is the
// save's job (guardado_modelo.h).
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sequence_model/red_lstm.h"

namespace quorvane {

inline constexpr long long FORMATO_ARCHIVO_MODELO = 1;

// Thrown when the HDF5 library cannot be used at all: nothing is known about the file.
class ErrorComprobacionModelo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown for a file without the program's seal: this program did not write it, so it is
// refused as incompatible, before the HDF5 library reads a byte of it.
class ModeloAjeno : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's last component in quotes, as every message about the model file names it.
std::string nombre_modelo(const std::filesystem::path& archivo);

// The whole file for `red`, sealed: what a save writes. The HDF5 library builds it in memory
// and never touches the disk. Throws std::runtime_error naming `nombre` when the library
// fails; the library must have been prepared (preparar_hdf5).
std::vector<char> bytes_modelo(const RedLstm& red, const std::string& nombre);

// Reads a network from `origen`, treating the file as untrusted. The file is read into
// memory once (at most 1 GiB) and everything below is done on those bytes:
//  - a file without the seal throws ModeloAjeno;
//  - a sealed file must match its seal, so any damage after the save (a cut, a lost page, a
//    flipped byte) is refused before the HDF5 library parses a byte;
//  - every attribute is range-checked and every dataset's presence, type and shape is
//    checked before anything is read into memory.
// Throws std::runtime_error naming the file's last component and what is wrong (the dataset
// and expected vs. found shape, the failed seal), or ErrorComprobacionModelo when the HDF5
// library cannot be loaded.
std::unique_ptr<RedLstm> cargar_modelo(const std::filesystem::path& origen);

// The same on bytes already in memory (the fuzz target's entry). `nombre` is the file name
// used in messages.
std::unique_ptr<RedLstm> leer_modelo_en_memoria(const std::vector<char>& bytes, const std::string& nombre);

}  // namespace quorvane
