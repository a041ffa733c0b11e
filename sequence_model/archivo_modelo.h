#pragma once
// The model file: one HDF5 file holding a whole network (settings, weights, compile settings,
// Adam's step count and moments). Layout in docs/model_file.md.
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sequence_model/red_lstm.h"

namespace quorvane {

inline constexpr long long FORMATO_ARCHIVO_MODELO = 1;

// Writes `red` to `destino` so that an interruption at any moment leaves either the old
// file or the new one, whole: a temporary "<name>.tmp-<pid>" in the same folder, flushed and
// fsynced, renamed over `destino`, then the folder fsynced. Throws std::runtime_error with a
// message naming the file.
void guardar_modelo(const RedLstm& red, const std::filesystem::path& destino);

// Every file the saver writes starts with a 512-byte HDF5 user block holding a seal: a magic
// line, the length of what follows and its CRC-32. HDF5 tools skip the user block, so h5dump
// and h5py read the file as usual.
inline constexpr std::size_t BLOQUE_SELLO_MODELO = 512;

// Writes the seal of the HDF5 file at `archivo` (made with a 512-byte user block) and syncs
// it. Throws std::runtime_error naming the file.
void sellar_modelo(const std::filesystem::path& archivo);

// Reads a network from `origen`, treating the file as untrusted:
//  - a sealed file must match its seal, so any damage after the save (a cut, a lost page, a
//    flipped byte) is refused before the HDF5 library parses a byte;
//  - the HDF5 library itself is not safe on hostile input (it can crash or loop for ever on
//    some damaged structures), so the file is first read by a forked child process from
//    the same bytes in memory; only when the child read it whole within `limite` does this
//    process read those bytes itself;
//  - every attribute is range-checked and every dataset's presence, type and shape is
//    checked before anything is read into memory.
// Throws std::runtime_error naming the file's last component and what is wrong (the dataset
// and expected vs. found shape, the failed seal, the child's crash or time-out).
std::unique_ptr<RedLstm> cargar_modelo(const std::filesystem::path& origen,
                                       std::chrono::milliseconds limite = std::chrono::seconds(15));

// The same checks on bytes already in memory, in this process: the seal, then the HDF5 read
// with every shape and range check. No isolation, so only for code that runs it in a
// process of its own (the fuzz target). `nombre` is the file name used in messages.
std::unique_ptr<RedLstm> leer_modelo_en_memoria(const std::vector<char>& bytes, const std::string& nombre);

// Removes temporaries "<name>.tmp-*" that an interrupted save left next to `destino`.
void borrar_temporales_modelo(const std::filesystem::path& destino);

// Turns the HDF5 library's own error printing off for the calling thread.
void silenciar_hdf5();

}  // namespace quorvane
