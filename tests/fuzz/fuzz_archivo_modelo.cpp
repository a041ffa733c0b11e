// Fuzz target for the model file loader.
//
// The saver seals every file (a 512-byte user block with the length and CRC-32 of the rest),
// and the loader checks the seal before the HDF5 library parses a byte. A file without the
// seal's magic line was not written by this program and is refused unread (the library
// itself crashes or loops on some damaged structures); a file that matches its seal is read
// in the program's own process. So the part of the loader that takes damaged bytes is the
// seal check and, behind it, the HDF5 read with every shape and range check of a file whose
// seal matches; that is what runs here, through leer_modelo_en_memoria. What must hold:
//   - the read either returns a network or throws std::runtime_error; nothing else (no crash,
//     no other exception, no sanitizer report);
//   - an input that does not start with the magic line (or a part of it) is refused as
//     foreign (quorvane::ModeloAjeno), and no other input is;
//   - it leaves no HDF5 object open, whatever path it took;
//   - a network it returns is consistent (weights, moments, layout agree in size), and saving
//     it and loading it back gives the same bytes for every weight and moment.
// The seeds are small files saved by the product itself (see generar_semillas_modelo.cpp).
// The custom mutator adds the damage a crash or a bad disk does to a file — cut short,
// bits flipped, a block zeroed or overwritten by another part of the file — to libFuzzer's
// own byte-level mutations, and leaves the seal's magic line alone so the inputs stay sealed.
#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sequence_model/archivo_modelo.h"
#include "sequence_model/sello_modelo.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* datos, std::size_t tamano, std::size_t maximo);

namespace {

constexpr std::string_view kMagia = quorvane::MAGIA_SELLO_MODELO;

const std::string& ruta_copia() {
  static const std::string ruta = "/dev/shm/quorvane-fuzz-copia-" + std::to_string(::getpid()) + ".h5";
  return ruta;
}

[[noreturn]] void fallo(const std::string& que) {
  std::fprintf(stderr, "FAILED: %s\n", que.c_str());
  std::abort();
}

void sin_objetos_abiertos(const char* despues_de) {
  const ssize_t abiertos = H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL);
  if (abiertos != 0) fallo(std::to_string(abiertos) + " HDF5 objects left open after " + despues_de);
}

bool mismos_bytes(const Eigen::VectorXf& a, const Eigen::VectorXf& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * std::size_t(a.size())) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t tamano) {
  const bool ajeno = tamano > 0 && std::memcmp(datos, kMagia.data(), std::min(tamano, kMagia.size())) != 0;
  const std::vector<char> bytes(reinterpret_cast<const char*>(datos), reinterpret_cast<const char*>(datos) + tamano);
  std::unique_ptr<quorvane::RedLstm> red;
  try {
    red = quorvane::leer_modelo_en_memoria(bytes, "fuzz.h5");
  } catch (const quorvane::ModeloAjeno&) {
    if (!ajeno) fallo("an input that starts with the magic line was refused as foreign");
    sin_objetos_abiertos("a foreign input");
    return 0;
  } catch (const std::runtime_error&) {
  } catch (const std::exception& e) {
    fallo(std::string("the loader threw something other than runtime_error: ") + e.what());
  }
  if (ajeno) fallo("an input without the magic line was not refused as foreign");
  sin_objetos_abiertos("leer_modelo_en_memoria");
  if (!red) return 0;

  const Eigen::Index n = red->numero_pesos();
  if (n <= 0 || red->momento_1().size() != n || red->momento_2().size() != n) fallo("inconsistent sizes");
  Eigen::Index fin = 0;
  for (const auto& t : red->tramos()) {
    if (t.inicio != fin || t.tamano <= 0) fallo("tensor layout has a gap at " + t.nombre);
    fin += t.tamano;
  }
  if (fin != n) fallo("tensor layout does not cover the weights");
  if (red->ancho_salida() < 1) fallo("output width below 1");

  // Round trip: what was accepted must be written and read back unchanged.
  try {
    quorvane::guardar_modelo(*red, ruta_copia());
    auto otra = quorvane::cargar_modelo(ruta_copia());
    if (!(otra->configuracion() == red->configuracion()) || otra->pasos_adam() != red->pasos_adam() ||
        !mismos_bytes(otra->pesos(), red->pesos()) || !mismos_bytes(otra->momento_1(), red->momento_1()) ||
        !mismos_bytes(otra->momento_2(), red->momento_2()))
      fallo("a loaded network did not survive a save and a load unchanged");
  } catch (const std::exception& e) {
    fallo(std::string("a loaded network could not be saved and read back: ") + e.what());
  }
  sin_objetos_abiertos("the round trip");
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* datos, std::size_t tamano, std::size_t maximo,
                                               unsigned int semilla) {
  std::uint64_t x = semilla * 0x9E3779B97F4A7C15ULL + 1;
  const auto azar = [&x](std::uint64_t n) {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return n == 0 ? 0 : (x * 2685821657736338717ULL) % n;
  };
  // The magic line stays as it is: without it the input is not a sealed file any more.
  const std::size_t fijo = kMagia.size();
  if (tamano <= fijo) return LLVMFuzzerMutate(datos, tamano, maximo);
  std::uint8_t* const cuerpo = datos + fijo;
  const std::size_t largo_cuerpo = tamano - fijo;
  switch (azar(6)) {
    case 0:  // cut short, as a save interrupted without the rename would leave it
      return fijo + 1 + azar(largo_cuerpo);
    case 1: {  // a few flipped bits
      const int n = 1 + int(azar(8));
      for (int i = 0; i < n; ++i) cuerpo[azar(largo_cuerpo)] ^= std::uint8_t(1u << azar(8));
      return tamano;
    }
    case 2: {  // a zeroed block (a lost page)
      const std::size_t inicio = azar(largo_cuerpo);
      const std::size_t largo = std::min<std::size_t>(largo_cuerpo - inicio, 1 + azar(512));
      std::memset(cuerpo + inicio, 0, largo);
      return tamano;
    }
    case 3: {  // a block copied over another one (misplaced write)
      const std::size_t largo = 1 + azar(std::min<std::size_t>(largo_cuerpo, 256));
      const std::size_t de = azar(largo_cuerpo - largo + 1);
      const std::size_t a = azar(largo_cuerpo - largo + 1);
      std::memmove(cuerpo + a, cuerpo + de, largo);
      return tamano;
    }
    case 4: {  // one little-endian integer field set to an extreme (sizes, offsets, dims)
      static constexpr std::uint64_t kValores[] = {0, 1, 2, 3, 0x7F, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF,
                                                   ~0ULL};
      const std::size_t ancho = std::size_t(1) << azar(4);  // 1, 2, 4 or 8 bytes
      if (largo_cuerpo < ancho) return tamano;
      const std::uint64_t v = kValores[azar(std::size(kValores))];
      std::memcpy(cuerpo + azar(largo_cuerpo - ancho + 1), &v, ancho);
      return tamano;
    }
    default:
      return fijo + LLVMFuzzerMutate(cuerpo, largo_cuerpo, maximo > fijo ? maximo - fijo : 0);
  }
}
