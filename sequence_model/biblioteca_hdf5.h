#pragma once
// The HDF5 C library, opened with dlopen on the first save or load instead of being linked:
// the table of the functions and global identifiers the model file code calls, and the
// loader that fills it. Linked, HDF5 and the 29 libraries Debian builds it with (curl, TLS,
// Kerberos) cost every start some 14 ms and 7 MB before main, and only the start-up loader
// and the training cycle use it, on their own threads once the window is up.
#include <hdf5.h>

#include <string>

#include "biblioteca_cargada/biblioteca_cargada.h"

namespace quorvane {

// Every function and identifier is typed from HDF5's own headers and called as
// h5().H5Fopen(...); a versioned name such as H5Oget_info_by_name is looked up under what
// the headers map it to. The identifiers (h5().H5T_NATIVE_FLOAT_g, ...) stand for the
// headers' macros (H5T_NATIVE_FLOAT, ...), which would call the library's H5open and its
// version check through a link we do not have.
#define QUORVANE_FUNCIONES_HDF5(X) \
  X(H5open) X(H5get_libversion) X(H5Aclose) X(H5Acreate2) X(H5Aexists_by_name) \
  X(H5Aget_space) X(H5Aget_type) X(H5Aopen_by_name) X(H5Aread) X(H5Awrite) X(H5Dclose) \
  X(H5Dcreate2) X(H5Dget_space) \
  X(H5Dget_type) X(H5Dopen2) X(H5Dread) X(H5Dwrite) X(H5Eclear2) X(H5Eset_auto2) \
  X(H5Ewalk2) X(H5Fclose) X(H5Fcreate) X(H5Fflush) X(H5Fget_file_image) X(H5Fopen) \
  X(H5Gclose) X(H5Gcreate2) X(H5Lexists) X(H5Oclose) X(H5Oget_info_by_name) X(H5Oopen) \
  X(H5Pclose) X(H5Pcreate) X(H5Pset_create_intermediate_group) X(H5Pset_fapl_core) \
  X(H5Pset_file_image) X(H5Pset_file_image_callbacks) X(H5Pset_userblock) X(H5Sclose) \
  X(H5Screate) X(H5Screate_simple) X(H5Sget_simple_extent_dims) \
  X(H5Sget_simple_extent_ndims) X(H5Sget_simple_extent_type) X(H5Tclose) X(H5Tcopy) \
  X(H5Tget_class) X(H5Tget_cset) X(H5Tget_size) X(H5Tis_variable_str) X(H5Tset_cset) \
  X(H5Tset_size) X(H5free_memory)
#define QUORVANE_IDENTIFICADORES_HDF5(X) \
  X(H5P_CLS_FILE_ACCESS_ID_g) X(H5P_CLS_FILE_CREATE_ID_g) X(H5P_CLS_LINK_CREATE_ID_g) \
  X(H5T_C_S1_g) X(H5T_IEEE_F32LE_g) X(H5T_IEEE_F64LE_g) X(H5T_NATIVE_DOUBLE_g) \
  X(H5T_NATIVE_FLOAT_g) X(H5T_NATIVE_LLONG_g) X(H5T_STD_I64LE_g)

struct FuncionesHdf5 {
  QUORVANE_FUNCIONES_HDF5(QUORVANE_MIEMBRO_CARGADO)
#define QUORVANE_MIEMBRO(g) hid_t g = -1;
  QUORVANE_IDENTIFICADORES_HDF5(QUORVANE_MIEMBRO)
#undef QUORVANE_MIEMBRO
};

// H5F_ACC_RDONLY and H5F_ACC_TRUNC without the headers' version check and library start.
inline constexpr unsigned HDF5_SOLO_LECTURA = 0x0000u;
inline constexpr unsigned HDF5_TRUNCAR = 0x0002u;

// Loads the library if need be (once per process) and turns its own error printing off on
// the calling thread (the library is built thread-safe, so the setting is per thread).
// Empty, or why the library cannot be used, in BibliotecaCargada's words, e.g.
// "no se pudo cargar libhdf5_serial.so.103: <the dynamic loader's reason>".
std::string preparar_hdf5();

// The loaded library; only to be called once preparar_hdf5() has succeeded on some thread.
const FuncionesHdf5& h5();

// Turns the library's error printing off for the calling thread, if it has been loaded.
void silenciar_hdf5();

// The soname the library is opened by: by default the one of the library the build found
// (libhdf5_serial.so.103 on Debian 12). A test sets another before the first save or load
// to see the program without the library. False, and nothing changed, once the library has
// been asked for.
bool fijar_soname_hdf5(const std::string& soname);

}  // namespace quorvane
