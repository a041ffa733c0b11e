#pragma once
// The model file: one HDF5 file holding a whole network (settings, weights, compile settings,
// Adam's step count and moments). Layout in docs/model_file.md.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "sequence_model/red_lstm.h"

namespace quorvane {

inline constexpr long long FORMATO_ARCHIVO_MODELO = 1;

// Writes `red` to `destino` so that an interruption at any moment leaves either the old
// file or the new one, whole: a temporary "<name>.tmp-<pid>" in the same folder, flushed and
// fsynced, renamed over `destino`, then the folder fsynced. Throws std::runtime_error with a
// message naming the file.
void guardar_modelo(const RedLstm& red, const std::filesystem::path& destino);

// Reads a network from `origen`, treating the file as untrusted: every attribute is
// range-checked and every dataset's presence, type and shape is checked before anything is
// read into memory. Throws std::runtime_error naming the file's last component, the dataset
// and expected vs. found shape.
std::unique_ptr<RedLstm> cargar_modelo(const std::filesystem::path& origen);

// Removes temporaries "<name>.tmp-*" that an interrupted save left next to `destino`.
void borrar_temporales_modelo(const std::filesystem::path& destino);

// Turns the HDF5 library's own error printing off for the calling thread.
void silenciar_hdf5();

}  // namespace quorvane
