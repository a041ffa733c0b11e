#pragma once
// The model file: one HDF5 file holding a whole network (settings, weights, compile settings,
// Adam's step count and moments). Layout in docs/model_file.md.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sequence_model/red_lstm.h"

namespace quorvane {

inline constexpr long long FORMATO_ARCHIVO_MODELO = 1;

// The file calls a save makes, in this order: open the temporary, write it, sync it, rename
// it over the model file, sync the folder. The defaults are the system calls; a test puts
// its own in front of them to record the order or to make one of them fail. Each returns
// what the system call returns and leaves errno set on failure.
struct OperacionesArchivo {
  std::function<int(const char* ruta)> abrir;  // for writing, created if missing, not truncated
  std::function<long(int fd, const void* datos, std::size_t n)> escribir;
  std::function<int(int fd)> sincronizar;
  std::function<int(const char* de, const char* a)> renombrar;
  std::function<int(const char* carpeta)> sincronizar_carpeta;
};
const OperacionesArchivo& operaciones_archivo_reales();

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
ResultadoGuardado guardar_modelo(const RedLstm& red, const std::filesystem::path& destino,
                                 const OperacionesArchivo& operaciones = operaciones_archivo_reales());

// Every file the saver writes starts with a 512-byte HDF5 user block holding a seal: a magic
// line, the length of what follows and its CRC-32. HDF5 tools skip the user block, so h5dump
// and h5py read the file as usual.
inline constexpr std::size_t BLOQUE_SELLO_MODELO = 512;

// The CRC-32 the seal holds (the polynomial of zlib and PNG; "123456789" gives cbf43926).
std::uint32_t crc32_modelo(const char* datos, std::size_t n);

// Writes the seal of the HDF5 file at `archivo` (made with a 512-byte user block) and syncs
// it. Throws std::runtime_error naming the file.
void sellar_modelo(const std::filesystem::path& archivo);

// How long the isolated read of an unsealed file may take. The processor time decides that
// a file is damaged (the HDF5 library loops on some); the wall-clock limit only ends a check
// the machine never got round to, which is reported as a failed check, not as a bad file.
// A whole default network takes some 5 ms of processor time to read (half a second under
// the sanitizers), so 5 s is a thousand times that, and a file that loops holds up the first
// cycle no longer than it must.
struct LimitesComprobacion {
  std::chrono::seconds procesador{5};
  std::chrono::milliseconds reloj{std::chrono::seconds(90)};
};

// Thrown when a file could not be checked at all (no process for the isolated read, or the
// read did not run to its end in time): nothing is known about the file.
class ErrorComprobacionModelo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a network from `origen`, treating the file as untrusted:
//  - a sealed file must match its seal, so any damage after the save (a cut, a lost page, a
//    flipped byte) is refused before the HDF5 library parses a byte; a file that matches is
//    byte for byte what our own saver wrote, and is read in this process from the bytes
//    that were checked;
//  - a file without a seal (another tool wrote it) may be anything, and the HDF5 library is
//    not safe on hostile input (it can crash or loop for ever on some damaged structures),
//    so it is first read by a separate process (a new image of this executable) from the same
//    bytes; only when that process read it whole within `limites` does this process read those bytes itself;
//  - every attribute is range-checked and every dataset's presence, type and shape is
//    checked before anything is read into memory.
// Throws std::runtime_error naming the file's last component and what is wrong (the dataset
// and expected vs. found shape, the failed seal, the child's crash or time-out), or
// ErrorComprobacionModelo when the isolated read could not be made.
std::unique_ptr<RedLstm> cargar_modelo(const std::filesystem::path& origen, const LimitesComprobacion& limites = {});

// What the start-up load found wrong with the model file.
enum class MotivoRechazo {
  danado_o_incompatible,  // the next save moves it aside before replacing it
  sin_comprobar,          // the check failed: the file is left alone for the rest of the run
};

// Records that the file at `archivo` (after following links) was refused, as it is on disk
// now. A later save acts on it only while the file is still that same file.
void marcar_modelo_rechazado(const std::filesystem::path& archivo, MotivoRechazo motivo) noexcept;

// How many moved-aside refused files are kept beside the model file; older ones are removed.
inline constexpr int COPIAS_RECHAZADAS_MODELO = 3;

// The path a save writes to: `destino` with every symbolic link followed (a dangling link
// leads to the file it names, which the save creates).
std::filesystem::path resolver_destino_modelo(const std::filesystem::path& destino);

// The same checks on bytes already in memory, in this process: the seal, then the HDF5 read
// with every shape and range check. No isolation, so only for code that runs it in a
// process of its own (the fuzz target). `nombre` is the file name used in messages.
std::unique_ptr<RedLstm> leer_modelo_en_memoria(const std::vector<char>& bytes, const std::string& nombre);

// Removes the temporaries "<name>.tmp-*" beside `destino` whose writer has ended: a save holds
// a lock on its temporary for as long as it runs, so one whose lock is free was left by a
// save that was cut short. Temporaries of saves still running (another instance of the
// program in the same folder) are left alone.
void borrar_temporales_modelo(const std::filesystem::path& destino);

// Turns the HDF5 library's own error printing off for the calling thread, if the library has
// been loaded. It is loaded on the first save or load (never at start), and every save and
// load turns the printing off on its own thread first, so the library never prints.
void silenciar_hdf5();

}  // namespace quorvane
