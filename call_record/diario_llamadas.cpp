/*
 * Keeps a CSV journal of calls on disk and pairs its rows with the outcomes of a log. Appending
 * and reading share one validity test, motivo_invalida, so a row is refused on the way in for the
 * same reasons as on the way out. The two operations that change the file first find where its
 * last line starts, then work from that offset: appending mends a torn tail before it writes, and
 * taking back truncates there. Reading goes forward in blocks and skips what does not verify, and
 * pairing is handed to EmparejadorLlamadas. Failures end as a diagnostic line and a return value.
 */
#include "call_record/diario_llamadas.h"

#include "call_record/emparejador_llamadas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace quorvane {

namespace {

// es_cabecera compares this text whole, so changing a column name would turn the header of
// existing files into a damaged row.
constexpr std::string_view kCabecera = "PLAY,WINNER,CALL,CONFIDENCE,LEVEL,TIE,TIE_SIGNAL,CRC32";
// Seven values and the checksum. leer_fila takes the checksum from index 7 and its messages spell
// out the 8, so they change together.
constexpr std::size_t kCampos = 8;
// Longer than any row the writer makes (some 80 bytes at most), so a longer line is damaged.
constexpr std::size_t kLargoMaximoFila = 256;
constexpr std::size_t kBloqueLectura = 64 * 1024;
// The message in motivo_invalida spells this bound out too.
constexpr int kMaximoSenalTie = 99;
constexpr long kLineasDanadasImpresas = 10;
constexpr const char* kNoRegular = "no es un archivo regular";

std::string nombre(const std::filesystem::path& archivo) { return archivo.filename().string(); }
std::string texto_errno(int numero) { return std::generic_category().message(numero); }

// This set and the next are closed, and none of their words holds a comma or a line break, so rows
// need no quoting.
bool es_resultado(std::string_view t) { return t == "BANKER" || t == "PLAYER" || t == "TIE"; }
bool es_texto_llamada(std::string_view t) {
  return t == "BANKER" || t == "PLAYER" || t == "PASS" || t == "Training...";
}

// Closes on scope exit.
class Descriptor {
 public:
  // Takes ownership of `fd`; a negative one, as abrir_regular returns on failure, is held but not
  // closed.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens `archivo` only when it is a regular file (or a link to one). O_NONBLOCK keeps a FIFO
// from blocking the open; the type is checked on the descriptor before any read or write.
// Returns the descriptor, or -1 with `razon` set (ENOENT in `error` for a missing file).
int abrir_regular(const std::filesystem::path& archivo, int banderas, std::string& razon, int& error,
                  off_t& tamano) {
  int fd;
  do {
    // The mode matters only when O_CREAT makes the file, and the umask still narrows it.
    fd = ::open(archivo.c_str(), banderas | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    // A directory opened for writing fails with EISDIR and a socket with ENXIO. Both get the
    // wording of the S_ISREG check below, which catches a directory opened for reading.
    razon = error == EISDIR || error == ENXIO ? kNoRegular : texto_errno(error);
    return -1;
  }
  struct stat estado {};
  if (::fstat(fd, &estado) != 0) {
    error = errno;
    razon = texto_errno(error);
  } else if (!S_ISREG(estado.st_mode)) {
    // Zero keeps callers from taking this case for ENOENT, which they treat apart.
    error = 0;
    razon = kNoRegular;
  } else {
    const int actuales = ::fcntl(fd, F_GETFL);
    // Only O_NONBLOCK is cleared; the other status flags, O_APPEND among them, stay as opened.
    if (actuales != -1 && ::fcntl(fd, F_SETFL, actuales & ~O_NONBLOCK) == 0) {
      // The size at opening. Callers compute offsets from it, which holds as long as nobody else
      // writes to the file meanwhile.
      tamano = estado.st_size;
      return fd;
    }
    error = errno;
    razon = texto_errno(error);
  }
  ::close(fd);
  return -1;
}

// Reads exactly [desde, desde + n) or fails.
bool leer_en(int fd, off_t desde, std::size_t n, std::string& destino) {
  destino.resize(n);
  std::size_t hecho = 0;
  while (hecho < n) {
    // pread takes its position as an argument and leaves the descriptor's offset alone; after a
    // partial read the next one resumes at desde + hecho.
    const ssize_t leidos = ::pread(fd, destino.data() + hecho, n - hecho, desde + off_t(hecho));
    if (leidos < 0 && errno == EINTR) continue;
    if (leidos <= 0) {
      if (leidos == 0) errno = EIO;  // shorter than fstat said: changed under us
      return false;
    }
    hecho += std::size_t(leidos);
  }
  return true;
}

// Where the last line of a file of `tamano` bytes starts (0 when there is one line), its
// text without the line break, and whether it ends with one. The blocks are read backwards,
// so a whole file is read only when it holds no line break before its end.
struct UltimaLinea {
  off_t inicio = 0;
  std::string texto;
  bool terminada = false;
};
// `tamano` must be above 0, because the last byte is read first; both callers deal with an empty
// file before. On false, errno holds the cause. For "ab\ncd\n" (6 bytes) the line is terminated,
// fin is 5, the break found is at 2, so inicio is 3 and the text "cd".
bool ultima_linea(int fd, off_t tamano, UltimaLinea& ultima) {
  std::string ultimo;
  if (!leer_en(fd, tamano - 1, 1, ultimo)) return false;
  ultima.terminada = ultimo[0] == '\n';
  // Leaving the final break out makes the search below find the one before the last line.
  const off_t fin = ultima.terminada ? tamano - 1 : tamano;  // the line's text ends here
  off_t hasta = fin;
  std::string bloque;
  ultima.inicio = 0;
  while (hasta > 0) {
    // With 100000 bytes to search, the first block is [34464, 100000) and the next [0, 34464).
    const off_t desde = hasta > off_t(kBloqueLectura) ? hasta - off_t(kBloqueLectura) : 0;
    if (!leer_en(fd, desde, std::size_t(hasta - desde), bloque)) return false;
    const std::size_t salto = bloque.rfind('\n');
    if (salto != std::string::npos) {
      // `salto` counts from the start of the block, so `desde` turns it into a file offset; the
      // line starts one byte after the break.
      ultima.inicio = desde + off_t(salto) + 1;
      break;
    }
    hasta = desde;
  }
  // Only a line short enough to be a row is worth its text.
  if (fin - ultima.inicio <= off_t(kLargoMaximoFila)) {
    if (!leer_en(fd, ultima.inicio, std::size_t(fin - ultima.inicio), ultima.texto)) return false;
  } else {
    // The filler is one character over the limit, so leer_fila refuses it as too long and
    // es_cabecera cannot match it.
    ultima.texto.assign(kLargoMaximoFila + 1, '?');
  }
  return true;
}

// Entry i is the remainder of the single byte i after eight shifts, with the polynomial in its
// bit-reversed form. For i = 128, seven shifts leave 1 and the eighth gives 0xEDB88320 itself.
std::array<std::uint32_t, 256> tabla_crc() {
  std::array<std::uint32_t, 256> tabla{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tabla[i] = c;
  }
  return tabla;
}

// Fills from the right and keeps leading zeros: 0x1a gives "0000001a". leer_fila compares
// checksums as text, so the width and the lower case are part of the format.
std::string hex8(std::uint32_t valor) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string texto(8, '0');
  for (int i = 7; i >= 0; --i, valor >>= 4) texto[std::size_t(i)] = kDigitos[valor & 0xFu];
  return texto;
}

// Digits alone are accepted, which rules out the minus sign from_chars would take for a signed
// type. Twenty digits are as many as a 64-bit unsigned value can need; a number that fits the
// length but not the type, such as 18446744073709551616, is refused by from_chars as out of range.
template <typename Entero>
bool leer_entero(std::string_view campo, Entero& valor) {
  if (campo.empty() || campo.size() > 20) return false;
  for (char c : campo)
    if (c < '0' || c > '9') return false;
  const auto [fin, error] = std::from_chars(campo.data(), campo.data() + campo.size(), valor);
  return error == std::errc() && fin == campo.data() + campo.size();
}

// Why `anotada` would not read back as itself, or "" when it would.
std::string motivo_invalida(const LlamadaAnotada& a) {
  if (a.jugada == 0) return "el ordinal de la jugada empieza en 1";
  if (!es_resultado(a.resultado)) return "resultado '" + a.resultado + "' desconocido";
  const Llamada& l = a.llamada;
  if (!es_texto_llamada(l.texto)) return "llamada '" + l.texto + "' desconocida";
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(l.confianza >= 0.0 && l.confianza <= 1.0)) return "confianza fuera de [0, 1]";
  if (l.nivel < 0 || l.nivel > NIVEL_MAXIMO) return "nivel fuera de 0..7";
  if (l.texto_tie != "" && l.texto_tie != "TIE") return "texto de TIE '" + l.texto_tie + "' desconocido";
  if (l.senal_tie < 0 || l.senal_tie > kMaximoSenalTie) return "señal de TIE fuera de 0..99";
  return {};
}

// The row in `linea` (without its line break; one CR before it is allowed), or nullopt with
// `motivo` set.
std::optional<LlamadaAnotada> leer_fila(std::string_view linea, std::string& motivo) {
  // Dropped before the checksum is computed, so a file whose lines end in CR LF still verifies.
  if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
  if (linea.size() > kLargoMaximoFila) {
    motivo = "demasiado larga";
    return std::nullopt;
  }
  // Views into `linea`, valid only while its text is; the fields that are kept are copied into
  // strings further down.
  std::array<std::string_view, kCampos> campos;
  std::size_t n = 0, desde = 0;
  for (;;) {
    const std::size_t coma = linea.find(',', desde);
    // Tested before storing, so a ninth field cannot be written past the array. A comma after the
    // checksum is enough to make one, even with nothing behind it.
    if (n == kCampos) {
      motivo = "tiene más de 8 campos";
      return std::nullopt;
    }
    campos[n++] = linea.substr(desde, coma == std::string_view::npos ? std::string_view::npos : coma - desde);
    if (coma == std::string_view::npos) break;
    desde = coma + 1;
  }
  if (n != kCampos) {
    motivo = "tiene " + std::to_string(n) + " campos, no 8";
    return std::nullopt;
  }
  const std::string_view suma = campos[7];
  // Eight fields guarantee the comma before the checksum, so the subtraction cannot wrap. A row of
  // 52 characters with its 8 digits leaves a body of 43.
  const std::string_view cuerpo = linea.substr(0, linea.size() - suma.size() - 1);
  if (suma != hex8(crc32_llamadas(cuerpo))) {
    motivo = "la suma de comprobación no coincide";
    return std::nullopt;
  }
  LlamadaAnotada a;
  double confianza = 0.0;
  const std::string_view texto_confianza = campos[3];
  // from_chars ignores the locale, so the decimal sign is a point everywhere. The end pointer is
  // checked because "0.5x" would otherwise read as 0.5; "nan" and "inf" do parse, and
  // motivo_invalida refuses them.
  const auto leida = std::from_chars(texto_confianza.data(), texto_confianza.data() + texto_confianza.size(), confianza);
  if (!leer_entero(campos[0], a.jugada) || leida.ec != std::errc() ||
      leida.ptr != texto_confianza.data() + texto_confianza.size() || !leer_entero(campos[4], a.llamada.nivel) ||
      !leer_entero(campos[6], a.llamada.senal_tie)) {
    motivo = "un campo numérico no se puede leer";
    return std::nullopt;
  }
  a.resultado = std::string(campos[1]);
  a.llamada.texto = std::string(campos[2]);
  a.llamada.confianza = confianza;
  a.llamada.texto_tie = std::string(campos[5]);
  // A matching checksum shows that the text is intact, not that its values are in range.
  if (std::string m = motivo_invalida(a); !m.empty()) {
    motivo = std::move(m);
    return std::nullopt;
  }
  return a;
}

// Has to be asked before leer_fila, which would refuse the header because its last field is no
// checksum.
bool es_cabecera(std::string_view linea) {
  if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
  return linea == kCabecera;
}

}  // namespace

// `motivo` is written only when the result is nullopt.
std::optional<LlamadaAnotada> leer_fila_llamada(std::string_view linea, std::string& motivo) {
  return leer_fila(linea, motivo);
}

// The table is built on the first call, and the language makes that initialisation happen once
// even with several threads. Empty input gives 0, since the starting value and the final inversion
// cancel out.
std::uint32_t crc32_llamadas(std::string_view datos) {
  static const std::array<std::uint32_t, 256> tabla = tabla_crc();
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : datos) c = tabla[(c ^ b) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Does not validate: anotar_llamada does so before calling it. to_chars without a precision gives
// the shortest text that reads back as the same double, so the confidence survives the round trip,
// and that text fits well within 32 characters.
std::string fila_llamada(const LlamadaAnotada& a) {
  char confianza[32];
  const auto escrita = std::to_chars(confianza, confianza + sizeof confianza, a.llamada.confianza);
  std::string cuerpo = std::to_string(a.jugada);
  cuerpo.append(",").append(a.resultado).append(",").append(a.llamada.texto).append(",");
  cuerpo.append(confianza, escrita.ptr).append(",").append(std::to_string(a.llamada.nivel)).append(",");
  cuerpo.append(a.llamada.texto_tie).append(",").append(std::to_string(a.llamada.senal_tie));
  // Computed before the last comma is added, over the same text that leer_fila cuts out as
  // `cuerpo`.
  const std::uint32_t suma = crc32_llamadas(cuerpo);
  cuerpo.append(",").append(hex8(suma)).append("\n");
  return cuerpo;
}

bool anotar_llamada(const std::filesystem::path& archivo, const LlamadaAnotada& anotada, bool sincronizar,
                    const SalidaDiagnostico& salida) {
  const auto fallar = [&](const std::string& razon) {
    emitir(salida, "ERROR: No se pudo anotar la llamada en '" + nombre(archivo) + "': " + razon);
    return false;
  };
  try {
    // Comes before the open, so a refused row does not create the file.
    if (std::string m = motivo_invalida(anotada); !m.empty()) return fallar(m);
    std::string razon;
    int error = 0;
    off_t tamano = 0;
    // Read access is for looking at the last line. O_APPEND sends the write to the current end,
    // also after the truncation below.
    Descriptor fd(abrir_regular(archivo, O_RDWR | O_APPEND | O_CREAT, razon, error, tamano));
    if (fd.get() < 0) return fallar(razon);

    std::string bloque;
    off_t base = tamano;  // where the file is cut back to if the write fails
    if (tamano > 0) {
      UltimaLinea ultima;
      if (!ultima_linea(fd.get(), tamano, ultima)) return fallar(texto_errno(errno));
      // A last line that has its break stays as it is even when damaged: the new row goes after
      // it, and leer_llamadas skips the bad one.
      if (!ultima.terminada) {
        std::string motivo;
        // A tail such as "17,BANKER,PL" fails here and is cut off; a row complete up to its last
        // checksum digit passes and just gets its break.
        if (es_cabecera(ultima.texto) || leer_fila(ultima.texto, motivo)) {
          bloque.push_back('\n');  // whole, only its line break is missing
        } else {
          // What an interrupted append left: nothing of it can be read back.
          if (::ftruncate(fd.get(), ultima.inicio) != 0) return fallar(texto_errno(errno));
          emitir(salida, "ADVERTENCIA: Se quitó del final de '" + nombre(archivo) + "' una fila cortada (" +
                             std::to_string(tamano - ultima.inicio) + " bytes).");
          // Cutting back to the old size after a later failure would lengthen the file again,
          // filled with zero bytes.
          base = ultima.inicio;
        }
      }
    }
    // True for a new or empty file and for one whose single line was torn and has just been cut
    // off. It cannot meet the pending line break, which implies a base above 0.
    if (base == 0) bloque.append(kCabecera).append("\n");
    bloque += fila_llamada(anotada);

    // One write, so no reader ever sees part of the row, and an interruption leaves the file
    // without it or with all of it.
    ssize_t escritos;
    // write reports EINTR only when nothing was transferred, so the retry cannot duplicate bytes.
    do {
      escritos = ::write(fd.get(), bloque.data(), bloque.size());
    } while (escritos < 0 && errno == EINTR);
    if (escritos != ssize_t(bloque.size())) {
      const int e = escritos < 0 ? errno : ENOSPC;  // a short write: the disk is full
      (void)::ftruncate(fd.get(), base);
      return fallar(texto_errno(e));
    }
    if (sincronizar && ::fsync(fd.get()) != 0) {
      // Saved first, because the ftruncate that follows may change errno.
      const int e = errno;
      (void)::ftruncate(fd.get(), base);
      return fallar(texto_errno(e));
    }
    return true;
  } catch (...) {
    return fallar(descripcion(std::current_exception()));
  }
}

bool quitar_ultima_llamada(const std::filesystem::path& archivo, std::uint64_t jugada, std::string_view resultado,
                           bool sincronizar, const SalidaDiagnostico& salida) {
  const auto negar = [&](const std::string& razon) {
    emitir(salida, "ADVERTENCIA: No se quitó la llamada de la jugada " + std::to_string(jugada) + " de '" +
                       nombre(archivo) + "': " + razon);
    return false;
  };
  try {
    std::string razon;
    int error = 0;
    off_t tamano = 0;
    // Without O_CREAT, a missing file is reported and not created.
    Descriptor fd(abrir_regular(archivo, O_RDWR, razon, error, tamano));
    if (fd.get() < 0) return negar(error == ENOENT ? "no existe" : razon);
    if (tamano == 0) return negar("no tiene filas");
    UltimaLinea ultima;
    if (!ultima_linea(fd.get(), tamano, ultima)) return negar(texto_errno(errno));
    if (es_cabecera(ultima.texto)) return negar("no tiene filas");
    std::string motivo;
    const std::optional<LlamadaAnotada> fila = leer_fila(ultima.texto, motivo);
    // A row that lacks nothing but its line break still reads back, so it can be taken off like
    // any other.
    if (!fila) return negar(ultima.terminada ? "su última fila está dañada (" + motivo + ")" : "su última fila está cortada");
    // Both must match: with 17,BANKER as the last row, a request for play 17 with PLAYER is
    // refused.
    if (fila->jugada != jugada || fila->resultado != resultado)
      return negar("su última fila es la de la jugada " + std::to_string(fila->jugada) + " (" + fila->resultado + ")");
    // The cut falls just after the previous line's break, so the next append starts on a fresh
    // line. If the row was the file's first line the file becomes empty, and the next append
    // writes a header.
    if (::ftruncate(fd.get(), ultima.inicio) != 0) return negar(texto_errno(errno));
    // The row is already gone from the file at this point, so a failed fsync gives a warning and
    // the result stays true.
    if (sincronizar && ::fsync(fd.get()) != 0) {
      emitir(salida, "ADVERTENCIA: La llamada de la jugada " + std::to_string(jugada) + " se quitó de '" +
                         nombre(archivo) + "' pero quizá aún no en el disco: " + texto_errno(errno));
    }
    return true;
  } catch (...) {
    return negar(descripcion(std::current_exception()));
  }
}

LecturaLlamadas leer_llamadas(const std::filesystem::path& archivo, const SalidaDiagnostico& salida) {
  LecturaLlamadas lectura;
  long linea_numero = 0;
  // Counts each damaged row but prints the first ten; `linea_numero` must already stand at the row
  // in question.
  const auto danada = [&](const std::string& motivo) {
    ++lectura.danadas;
    if (lectura.danadas <= kLineasDanadasImpresas)
      emitir(salida, "ADVERTENCIA: Se omite la fila " + std::to_string(linea_numero) + " de '" + nombre(archivo) +
                         "': " + motivo + ".");
  };
  // Blank lines and headers are counted too, so that the number in a warning is the line's
  // position in the file. They are skipped wherever they appear, without a warning.
  const auto tomar = [&](std::string_view linea) {
    ++linea_numero;
    if (linea.empty() || es_cabecera(linea)) return;
    std::string motivo;
    if (std::optional<LlamadaAnotada> fila = leer_fila(linea, motivo)) {
      lectura.filas.push_back(std::move(*fila));
    } else {
      danada(motivo);
    }
  };
  try {
    std::string razon;
    int error = 0;
    off_t tamano = 0;
    Descriptor fd(abrir_regular(archivo, O_RDONLY, razon, error, tamano));
    if (fd.get() < 0) {
      // A missing file is a normal, silent case. With any other failure to open, `existe` stays
      // false as well, but an ERROR line is printed.
      if (error != ENOENT)
        emitir(salida, "ERROR: No se pudo leer el archivo de llamadas '" + nombre(archivo) + "': " + razon);
      return lectura;
    }
    lectura.existe = true;
    std::string bloque(kBloqueLectura, '\0');
    std::string pendiente;  // the line under way
    for (;;) {
      const ssize_t leidos = ::read(fd.get(), bloque.data(), bloque.size());
      if (leidos < 0 && errno == EINTR) continue;
      if (leidos < 0) {
        emitir(salida, "ERROR: No se pudo leer el archivo de llamadas '" + nombre(archivo) + "': " + texto_errno(errno));
        return lectura;
      }
      if (leidos == 0) break;
      std::string_view resto(bloque.data(), std::size_t(leidos));
      for (std::size_t salto; (salto = resto.find('\n')) != std::string_view::npos; resto.remove_prefix(salto + 1)) {
        // A line that lies wholly within the block is parsed in place. One split between blocks,
        // say "17,BAN" and "KER,...", is joined in `pendiente` first.
        if (pendiente.empty()) {
          tomar(resto.substr(0, salto));
        } else {
          pendiente.append(resto.substr(0, salto));
          tomar(pendiente);
          pendiente.clear();
        }
      }
      // A line far longer than a row is damaged whatever follows: keep only enough of it
      // to tell that.
      if (pendiente.size() <= kLargoMaximoFila) pendiente.append(resto.substr(0, kLargoMaximoFila + 1));
    }
    if (!pendiente.empty()) {
      // No line break after it: whole when it reads back, else what an interrupted append left.
      std::string motivo;
      // This line does not go through `tomar`, so its number is advanced here.
      ++linea_numero;
      if (es_cabecera(pendiente)) {
      } else if (std::optional<LlamadaAnotada> fila = leer_fila(pendiente, motivo)) {
        lectura.filas.push_back(std::move(*fila));
      } else {
        danada("está cortada");
      }
    }
    // With 13 damaged rows, ten have had their own line and this one reports the other 3.
    if (lectura.danadas > kLineasDanadasImpresas)
      emitir(salida, "ADVERTENCIA: Se omiten además otras " + std::to_string(lectura.danadas - kLineasDanadasImpresas) +
                         " filas dañadas de '" + nombre(archivo) + "'.");
  } catch (...) {
    // `lectura` lives outside the try, so the rows read before the exception are still returned.
    emitir(salida, "ERROR: No se pudo leer el archivo de llamadas '" + nombre(archivo) +
                       "': " + descripcion(std::current_exception()));
  }
  return lectura;
}

Emparejamiento emparejar_llamadas(const std::vector<std::string>& resultados, const std::vector<LlamadaAnotada>& filas,
                                  const SalidaDiagnostico& salida) {
  Emparejamiento e;
  EmparejadorLlamadas emparejador(filas);
  e.pares.reserve(resultados.size());
  for (const std::string& resultado : resultados) {
    // One call per outcome, in log order, because each call moves the pairing on by one ordinal.
    // The pointer leads into `filas`, so the call is copied for the result to outlive them.
    const Llamada* llamada = emparejador.siguiente(resultado);
    e.pares.push_back({resultado, llamada ? std::optional<Llamada>(*llamada) : std::nullopt});
  }
  // Read after the loop: before it ends, rows for plays still to come would count as past the
  // log's end.
  e.sin_llamada = emparejador.sin_llamada();
  e.no_coinciden = emparejador.no_coinciden();
  e.fuera_del_registro = emparejador.fuera_del_registro();
  e.reemplazadas = emparejador.reemplazadas();
  emparejador.informar(salida);
  return e;
}

}  // namespace quorvane
