#pragma once
// The model file's seal: every file the saver writes starts with a 512-byte HDF5 user block
// holding a magic line, the length of what follows and its CRC-32, as NUL-padded text. HDF5
// tools skip the user block, so h5dump and h5py read the file as usual. The seal tells a
// file this program wrote, whole, from a damaged one and from one it did not write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

inline constexpr std::size_t BLOQUE_SELLO_MODELO = 512;
inline constexpr std::string_view MAGIA_SELLO_MODELO = "QUORVANE-MODEL-SEAL 1\n";

// The CRC-32 the seal holds (the polynomial of zlib and PNG; "123456789" gives cbf43926).
std::uint32_t crc32_modelo(const char* datos, std::size_t n);

// Writes into the first BLOQUE_SELLO_MODELO bytes the seal of the bytes after them.
// `bytes` holds at least the block.
void sellar_imagen(std::vector<char>& bytes);

// Whether `bytes` carry the seal: false when they do not start with the magic line (the file
// was not written by this program). A sealed file that no longer matches its seal (cut short,
// grown, a byte changed) throws std::runtime_error naming `nombre` and what is wrong, and so
// does a file cut short inside its magic line (an empty one included).
bool comprobar_sello(const std::vector<char>& bytes, const std::string& nombre);

}  // namespace quorvane
