#pragma once
// The model file's save: the sealed bytes written to a locked temporary beside the model
// file, synced and renamed over it; the temporaries of saves that were cut short; and the
// refused files the start-up load recorded, moved aside instead of overwritten.
#include <filesystem>

#include "archivos/archivos.h"
#include "sequence_model/red_lstm.h"

namespace quorvane {

namespace modelo_interno {

// The table through which a save opens its temporary, writes, syncs and renames it, and syncs
// the folder, in this order; it starts as archivos::llamadas_del_sistema(). A test swaps
// single entries to record the order or to make one of them fail.
archivos::LlamadasArchivo& llamadas_archivo();

}  // namespace modelo_interno

// What a save did besides writing the file.
struct ResultadoGuardado {
  // Where a model file the start-up load had refused was moved before it was replaced
  // ("<name>.rechazado-<UTC time>" beside it); empty when nothing was moved.
  std::filesystem::path apartado;
};

// Writes `red` to `destino` so that an interruption at any moment leaves either the old
// file or the new one, whole: the file is built in memory and sealed, written to a temporary
// "<name>.tmp-<pid>" beside it, synced, renamed over the model file, then the folder synced.
// A symbolic link at `destino` is followed: the file it leads to is replaced and the link
// stays. A file the start-up load refused is moved aside first (see marcar_modelo_rechazado).
// Throws std::runtime_error with a short message naming the file's last component and the
// system's error text.
ResultadoGuardado guardar_modelo(const RedLstm& red, const std::filesystem::path& destino);

// Records that the file at `archivo` (after following links) was refused, as it is on disk
// now. The next save moves it aside before replacing it, but only while it is still that
// same file.
void marcar_modelo_rechazado(const std::filesystem::path& archivo) noexcept;

// How many moved-aside refused files are kept beside the model file; older ones are removed.
inline constexpr int COPIAS_RECHAZADAS_MODELO = 3;

// The path a save writes to: `destino` with every symbolic link followed (a dangling link
// leads to the file it names, which the save creates).
std::filesystem::path resolver_destino_modelo(const std::filesystem::path& destino);

// Removes the temporaries "<name>.tmp-*" beside `destino` whose writer has ended: a save holds
// a lock on its temporary for as long as it runs, so one whose lock is free was left by a
// save that was cut short. Temporaries of saves still running (another instance of the
// program in the same folder) are left alone.
void borrar_temporales_modelo(const std::filesystem::path& destino);

}  // namespace quorvane
