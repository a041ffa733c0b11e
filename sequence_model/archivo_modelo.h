#pragma once
// The model file as its callers use it: the load (formato_modelo.h) and the save
// (guardado_modelo.h). Its code is in four pairs, one per job: formato_modelo (the file's
// bytes, written and read), sello_modelo (the seal), guardado_modelo (temporary, lock,
// rename, refused copies) and biblioteca_hdf5 (the HDF5 library, opened on first use).
// Layout in docs/model_file.md.
#include <chrono>
#include <filesystem>
#include <memory>

#include "sequence_model/formato_modelo.h"
#include "sequence_model/guardado_modelo.h"

namespace quorvane {

// The load takes no limits: a file without the seal is refused unread, and a sealed one is
// read in this process. This type and overload remain only because ContextoModelo
// (operaciones_modelo.h) and tools/reliability/comprobar_modelo.cpp still name them.
struct LimitesComprobacion {
  std::chrono::seconds procesador{5};
};
inline std::unique_ptr<RedLstm> cargar_modelo(const std::filesystem::path& origen, const LimitesComprobacion&) {
  return cargar_modelo(origen);
}

}  // namespace quorvane
