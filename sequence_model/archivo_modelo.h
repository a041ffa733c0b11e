#pragma once
// The model file as its callers use it: the load (formato_modelo.h) and the save
// (guardado_modelo.h). Its code is in four pairs, one per job: formato_modelo (the file's
// bytes, written and read), sello_modelo (the seal), guardado_modelo (temporary, lock,
// rename, refused copies) and biblioteca_hdf5 (the HDF5 library, opened on first use).
// Layout in docs/model_file.md.
#include "sequence_model/formato_modelo.h"
#include "sequence_model/guardado_modelo.h"
