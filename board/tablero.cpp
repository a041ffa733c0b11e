#include "board/tablero.h"

#include <QAccessible>
#include <QFont>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>

#include "board/boton_reset.h"
#include "board/colores_x11.h"
#include "board/imagenes_dobles.h"
#include "board/imagenes_vips.h"
#include "board/posicion_ventana.h"
#include "board/ventana_ayuda.h"
#include "board/ventana_tablero.h"
#include "call_record/llamada.h"

namespace quorvane {
namespace {

constexpr int kAnchoVentana = Lienzo::kAncho;  // 335
constexpr int kAltoVentana = Lienzo::kAlto;    // 463
constexpr int kImgFuerzaTamano = 100;

const char* const kTagImagenFuerza = "imagen_fuerza_display_tag";
const char* const kTagTextoPrincipal = "texto_fuerza_principal_tag";
const char* const kTagTextoTie = "texto_fuerza_tie_tag";

QFont fuente(const char* familia, double puntos, bool negrita) {
  QFont f(QString::fromLatin1(familia));
  f.setPointSizeF(puntos);
  f.setBold(negrita);
  return f;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// Guards posting against the close. It is a plain global rather than a member so that a
// queued call can take it before it reads anything it captured: Qt hands the call over
// through its own event-queue lock, which the thread sanitizer does not see, and this
// lock makes the hand-over visible to it.
std::mutex& mutex_publicacion() {
  static std::mutex m;
  return m;
}

std::string mayusculas(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

QSize tamano_boton_lado(int ancho_px, int alto_px) {
  return {static_cast<int>(ancho_px * 0.37), static_cast<int>(alto_px * 0.2)};
}
QSize tamano_boton_tie(int ancho_px, int alto_px) {
  return {static_cast<int>(ancho_px * 0.28), static_cast<int>(alto_px * 0.192)};
}

struct ArchivosBoton {
  const char* tipo;
  QSize tamano;
  const char* reposo;
  const char* encima;
  const char* pulsado;
};

// The three buttons' pictures in loading order. BANKER's resting picture is the
// "Intermedio" file and its hover picture the "Normal" one; the files were drawn that
// way round.
std::array<ArchivosBoton, 3> archivos_botones(QSize tam_lado, QSize tam_tie) {
  return {{{"player", tam_lado, "A_Player_Azul_normal_3.png", "A_Player_Azul_intermedio_3.png",
            "A_Player_Azul_presionado_1.png"},
           {"tie", tam_tie, "A_tie_normal_2.png", "A_tie_intermedio_1.png", "A_tie_presionado_1.png"},
           {"banker", tam_lado, "A_Banker_Boton_Cursor_Intermedio.png", "A_Banker_Boton_Normal.png",
            "A_Banker_Boton_Presionado.png"}}};
}

std::string archivo_nivel(const std::string& lado, int nivel) {  // lado: "player" or "banker"
  return "imagen_" + lado + "_" + std::to_string(nivel) + ".png";
}

QColor color_de_jugada(const std::string& tipo) {
  if (tipo == "player") return color_x11("blue");
  if (tipo == "banker") return color_x11("red");
  if (tipo == "tie") return color_x11("green");
  return color_x11("black");
}

}  // namespace

Tablero::Tablero(ReceptorJugadas& receptor, ResolverRecurso resource_path,
                 SalidaDiagnostico salida)
    : receptor_(receptor), resource_path_(std::move(resource_path)), salida_(std::move(salida)) {}

Tablero::~Tablero() {
  cerrada();
  // Items of the canvas hold copies of the images, and the window owns the canvas, so
  // the window goes first.
  ventana_.reset();
}

QWidget* Tablero::ventana() const { return ventana_.get(); }
QWidget* Tablero::boton_reset() const { return boton_reset_; }
QWidget* Tablero::ventana_ayuda() const { return ayuda_; }

// ---------------------------------------------------------------------------------------
// Window and static board

void Tablero::crear_interfaz_grafica() {
  if (ventana_) return;

  // Where the window opens decides its screen, and the screen the pictures: with more than
  // one device pixel to the pixel they are read from their "@2x" files, drawn at twice the
  // size, and shown one picture pixel to each device pixel instead of enlarged.
  const std::optional<QRect> marco = marco_guardado(salida_);
  const QScreen* pantalla = marco ? QGuiApplication::screenAt(marco->center()) : nullptr;
  if (pantalla == nullptr) pantalla = QGuiApplication::primaryScreen();
  escala_imagenes_ = pantalla != nullptr && pantalla->devicePixelRatio() > 1.0 ? kEscalaDoble : 1;
  sin_doble_.clear();

  // The background has no fallback; read it before anything is built so that a failure
  // leaves no window behind.
  const std::string nombre_fondo = "FONDO_2.PNG";
  const std::filesystem::path ruta_fondo = resource_path_(nombre_fondo);
  // At a scale of 2 its "@2x" twin first, at twice the size; the plain one for a twin that
  // fails, enlarged by Qt.
  const std::filesystem::path ruta_fondo_doble =
      escala_imagenes_ == kEscalaDoble ? resource_path_(nombre_a_doble_tamano(nombre_fondo)) : std::filesystem::path();
  const auto leer_fondo = [](const std::filesystem::path& ruta, QSize tamano) {
    LecturaImagen lectura;
    try {
      lectura.imagen = leer_imagen_con_alfa(ruta, tamano, 95, lectura.error);
    } catch (const std::exception& e) {
      lectura.imagen.reset();
      lectura.error.motivo = e.what();
    }
    return lectura;
  };
  LecturaImagen lectura_fondo;
  if (!ruta_fondo_doble.empty()) {
    lectura_fondo = leer_fondo(ruta_fondo_doble, QSize(kAnchoVentana, kAltoVentana) * kEscalaDoble);
    if (lectura_fondo.imagen) lectura_fondo.imagen->setDevicePixelRatio(kEscalaDoble);
  }
  if (!lectura_fondo.imagen) lectura_fondo = leer_fondo(ruta_fondo, QSize(kAnchoVentana, kAltoVentana));
  const ErrorLectura& error = lectura_fondo.error;
  std::optional<QImage>& fondo = lectura_fondo.imagen;
  if (!ruta_fondo_doble.empty() && fondo && fondo->devicePixelRatio() != kEscalaDoble)
    sin_doble_.push_back(nombre_a_doble_tamano(nombre_fondo));
  if (!fondo && error.demasiado_grande && !error.sobre_lado_maximo) {
    // A picture only far finer than the board shows it was put there on purpose, as a
    // button's is: the board comes up over a grey background, as faint as the picture
    // would have been. One past kLadoMaximoImagen is no picture: it fails the start below.
    salida_("ADVERTENCIA: Imagen '" + nombre_fondo + "' no usada: " + error.motivo +
            "; se muestra un fondo gris.");
    fondo = QImage(kAnchoVentana, kAltoVentana, QImage::Format_RGBA8888);
    fondo->fill(QColor(0x80, 0x80, 0x80, 95));
  }
  if (!fondo) {
    throw ErrorFondo("No se pudo leer la imagen de fondo '" + nombre_fondo + "': " + error.motivo);
  }
  fondo_tk = *fondo;

  ventana_ = std::make_unique<VentanaTablero>();
  ventana_->al_teclear_jugada = [this](const std::string& tipo) { tecla_jugada(tipo); };
  ventana_->al_deshacer = [this] { tecla_deshacer(); };
  ventana_->al_pedir_ayuda = [this] { mostrar_ayuda(); };
  ventana_->al_pedir_registro = [this] { abrir_registro(); };
  ventana_->al_cerrar = [this] {
    guardar_marco(ventana_->frameGeometry(), salida_);
    cerrada();
  };
  if (marco) ventana_->move(marco->topLeft());

  canvas_ = new Lienzo(ventana_.get());
  canvas_->move(0, 0);

  fondo_id_ = canvas_->crear_imagen(QPointF(0, -7), fondo_tk, Ancla::NorOeste);

  cuadricula_x = 11.5;
  cuadricula_y = kAltoVentana - 215;  // 248
  cuadricula_size = 15;
  cuadricula_columns = 14;
  cuadricula_rows = 6;
  jugadas.assign(cuadricula_columns + 5, {});

  canvas_->crear_rectangulo(QRectF(0, 0, kAnchoVentana, 50), QColor(0x1C, 0x1C, 0x1C), QColor(), 0);
  canvas_->crear_texto(QPointF(kAnchoVentana / 2.0, 25), QStringLiteral("Quorvane"),
                       fuente("Times New Roman", 27, true), color_x11("white"), Ancla::Centro);

  // Labels end and numbers start at contador_x, five cell widths right of the grid.
  const double contador_x = cuadricula_x + cuadricula_columns * cuadricula_size + 75;  // 296.5
  const QFont f_contador = fuente("Times New Roman", 14, true);
  const QColor negro = color_x11("black");
  total_plays_label =
      canvas_->crear_texto(QPointF(10, cuadricula_y + 20), QStringLiteral("Total plays: %1").arg(total_jugadas),
                           f_contador, negro, Ancla::Oeste, {"total_plays"});
  canvas_->crear_texto(QPointF(contador_x, cuadricula_y + 7), QStringLiteral("Banker:"), f_contador,
                       negro, Ancla::Este, {"banker_label_text"});
  banker_label_count =
      canvas_->crear_texto(QPointF(contador_x, cuadricula_y + 7), QString::number(banker_count),
                           f_contador, QColor(0xCC, 0x00, 0x00), Ancla::Oeste, {"banker_label_count"});
  canvas_->crear_texto(QPointF(contador_x, cuadricula_y + 30), QStringLiteral("Player:"), f_contador,
                       negro, Ancla::Este, {"player_label_text"});
  player_label_count =
      canvas_->crear_texto(QPointF(contador_x, cuadricula_y + 30), QString::number(player_count),
                           f_contador, color_x11("dark blue"), Ancla::Oeste, {"player_label_count"});
  canvas_->crear_texto(QPointF(contador_x, cuadricula_y + 53), QStringLiteral("Tie:"), f_contador,
                       negro, Ancla::Este, {"tie_label_text"});
  tie_label_count =
      canvas_->crear_texto(QPointF(contador_x, cuadricula_y + 53), QString::number(tie_count),
                           f_contador, color_x11("dark green"), Ancla::Oeste, {"tie_label_count"});

  canvas_->crear_texto(QPointF(kAnchoVentana - 11, kAltoVentana - 0.7),
                       QStringLiteral("Quorvane v1.37"), fuente("Arial", 6, true), negro,
                       Ancla::SurEste);

  dibujar_cuadricula();
  imagenes_ = cargar_y_configurar_assets(kAnchoVentana, kAltoVentana);
  registrar_accesibles();
  if (!sin_doble_.empty()) {
    std::string nombres;
    for (const std::string& nombre : sin_doble_) nombres += (nombres.empty() ? "'" : ", '") + nombre + "'";
    salida_("ADVERTENCIA: Imágenes a doble tamaño que faltan o no se pueden leer: " + nombres +
            "; se muestran ampliadas las de tamaño normal.");
  }

  {
    std::lock_guard<std::mutex> candado(mutex_publicacion());
    destino_llamadas_ = new QObject(ventana_.get());
    abierta_ = true;
  }
  ventana_->show();
  ventana_->raise();
  ventana_->activateWindow();
  ventana_->setFocus(Qt::ActiveWindowFocusReason);
}

void Tablero::dibujar_cuadricula() {
  if (canvas_ == nullptr) return;
  canvas_->borrar_etiqueta("cuadricula");
  for (int i = 0; i < cuadricula_rows; ++i) {
    for (int j = 0; j < cuadricula_columns; ++j) {
      const QRectF celda(cuadricula_x + j * cuadricula_size, cuadricula_y + i * cuadricula_size,
                         cuadricula_size, cuadricula_size);
      canvas_->crear_rectangulo(celda, QColor(), color_x11("black"), 1, {"cuadricula"});
    }
  }
}

void Tablero::actualizar_contadores() {
  if (canvas_ == nullptr) return;
  canvas_->cambiar_texto(total_plays_label, QStringLiteral("Total plays: %1").arg(total_jugadas));
  canvas_->cambiar_texto(banker_label_count, QString::number(banker_count));
  canvas_->cambiar_texto(player_label_count, QString::number(player_count));
  canvas_->cambiar_texto(tie_label_count, QString::number(tie_count));
  canvas_->avisar_cambios_accesibles();
}

// ---------------------------------------------------------------------------------------
// Buttons and images

Tablero::LecturaImagen Tablero::leer_imagen(const std::string& ruta, QSize tamano) const {
  LecturaImagen lectura;
  try {
    lectura.imagen = leer_imagen_escalada(resource_path_(ruta), tamano, lectura.error);
  } catch (const std::exception&) {
    // A resolver that throws is a failed read like any other.
    lectura.imagen.reset();
  }
  return lectura;
}

QImage Tablero::cargar_imagen_pantalla(const std::string& ruta, QSize tamano) {
  if (escala_imagenes_ == kEscalaDoble) {
    const std::string doble = nombre_a_doble_tamano(ruta);
    LecturaImagen lectura = leer_imagen(doble, tamano * kEscalaDoble);
    if (lectura.imagen) {
      lectura.imagen->setDevicePixelRatio(kEscalaDoble);
      return *lectura.imagen;
    }
    // Every failure of a twin is told in one line at the end of the build; the plain
    // picture's own failure is told as always.
    sin_doble_.push_back(doble);
  }
  return cargar_imagen_segura(ruta, tamano);
}

QImage Tablero::cargar_imagen_segura(const std::string& ruta, QSize tamano,
                                     const std::string& placeholder) const {
  const LecturaImagen lectura = leer_imagen(ruta, tamano);
  if (lectura.imagen) return *lectura.imagen;
  const ErrorLectura& error = lectura.error;
  // A missing or damaged file is replaced silently; one refused for its size is a
  // picture someone put there on purpose, so say why it is not shown.
  if (error.demasiado_grande) {
    salida_("ADVERTENCIA: Imagen '" + std::filesystem::path(ruta).filename().string() +
            "' no usada: " + error.motivo + "; se muestra un recuadro gris.");
  }
  // Placeholder colours follow the image library's (CSS) names: "grey" is #808080.
  QColor relleno = QColor::fromString(q(placeholder));
  if (!relleno.isValid()) relleno = QColor(0x80, 0x80, 0x80);
  return imagen_lisa(tamano, relleno);
}

std::vector<QImage> Tablero::cargar_y_configurar_assets(int ancho_px, int alto_px) {
  std::vector<QImage> todas;
  if (canvas_ == nullptr) return todas;

  const QSize tam_lado = tamano_boton_lado(ancho_px, alto_px);  // 123 x 92
  const QSize tam_tie = tamano_boton_tie(ancho_px, alto_px);    // 93 x 88

  botones_.clear();
  for (const ArchivosBoton& a : archivos_botones(tam_lado, tam_tie)) {
    BotonJugada b;
    b.tipo = a.tipo;
    b.etiqueta = b.tipo + "_hitbox";
    b.reposo = cargar_imagen_pantalla(a.reposo, a.tamano);
    b.encima = cargar_imagen_pantalla(a.encima, a.tamano);
    b.pulsado = cargar_imagen_pantalla(a.pulsado, a.tamano);
    todas.insert(todas.end(), {b.reposo, b.encima, b.pulsado});
    botones_.push_back(std::move(b));
  }

  const double espacio_ajuste = 4;
  const double desplazamiento_tie = 2.3;
  // In the board's pixels: a "@2x" picture has twice as many.
  const double altura_botones = (alto_px - botones_[0].reposo.deviceIndependentSize().height()) / 10.0;  // 37.1

  // Left edges: PLAYER 11, TIE centred (121), BANKER 209.7. The TIE picture sits 2.3 lower
  // than its hit box, which keeps the common top.
  const double x_boton[3] = {7 + espacio_ajuste, ancho_px / 2.0 - tam_tie.width() / 2.0,
                             ancho_px - tam_lado.width() - 6.3 + espacio_ajuste};
  const double dy_imagen[3] = {0, desplazamiento_tie, 0};
  const QSize tamanos[3] = {tam_lado, tam_tie, tam_lado};
  for (int k = 0; k < 3; ++k) {
    BotonJugada& b = botones_[k];
    b.imagen_id = canvas_->crear_imagen(QPointF(x_boton[k], altura_botones + dy_imagen[k]),
                                        b.reposo, Ancla::NorOeste);
    b.hitbox_id = canvas_->crear_rectangulo(
        QRectF(QPointF(x_boton[k], altura_botones), QSizeF(tamanos[k])), QColor(), QColor(), 0,
        {b.etiqueta});
  }
  player_image_id = botones_[0].imagen_id;
  tie_image_id = botones_[1].imagen_id;
  banker_image_id = botones_[2].imagen_id;

  for (std::size_t k = 0; k < botones_.size(); ++k) {
    const IdItem img = botones_[k].imagen_id;
    canvas_->vincular(botones_[k].etiqueta, EventoPuntero::Pulsar, [this, k] {
      on_click(botones_[k].tipo, botones_[k].imagen_id, botones_[k].pulsado);
    });
    canvas_->vincular(botones_[k].etiqueta, EventoPuntero::Soltar,
                      [this, k, img] { canvas_->cambiar_imagen(img, botones_[k].reposo); });
    canvas_->vincular(botones_[k].etiqueta, EventoPuntero::Entrar,
                      [this, k, img] { canvas_->cambiar_imagen(img, botones_[k].encima); });
    canvas_->vincular(botones_[k].etiqueta, EventoPuntero::Salir,
                      [this, k, img] { canvas_->cambiar_imagen(img, botones_[k].reposo); });
  }

  imagenes_fuerza.clear();
  QImage pass(kImgFuerzaTamano, kImgFuerzaTamano, QImage::Format_RGBA8888);
  pass.fill(Qt::transparent);
  imagenes_fuerza["PASS"] = {pass};
  todas.push_back(pass);
  for (const char* lado : {"player", "banker"}) {
    std::vector<QImage>& niveles = imagenes_fuerza[mayusculas(lado)];
    for (int nivel = 1; nivel <= 7; ++nivel) {
      niveles.push_back(cargar_imagen_pantalla(archivo_nivel(lado, nivel), QSize(kImgFuerzaTamano, kImgFuerzaTamano)));
      todas.push_back(niveles.back());
    }
  }

  boton_reset_ = new BotonReset(ventana_.get());
  boton_reset_->setAccessibleName(QStringLiteral("RESET"));
  boton_reset_->setAccessibleDescription(
      QStringLiteral("Clears the board, the counters and the tie signal; the outcome log is kept."));
  const QSize t = boton_reset_->size();
  const QPointF centro(0.83 * ancho_px, 0.47 * alto_px);  // (278.05, 217.61)
  boton_reset_->move(static_cast<int>(std::lround(centro.x() - t.width() / 2.0)),
                     static_cast<int>(std::lround(centro.y() - t.height() / 2.0)));
  QObject::connect(boton_reset_, &QPushButton::clicked, boton_reset_, [this] {
    try {
      receptor_.reset();
    } catch (const std::exception& e) {
      salida_(std::string("ERROR: Fallo durante el RESET: ") + e.what());
    }
  });
  boton_reset_->raise();
  return todas;
}

void Tablero::on_click(const std::string& tipo, IdItem img_id, const QImage& img_pressed) {
  if (canvas_ != nullptr) {
    canvas_->cambiar_imagen(img_id, img_pressed);
    canvas_->dibujar_ya();
  }
  // This runs inside a Qt event handler: nothing may propagate out of it.
  try {
    agregar_jugada(tipo);
    // Marker and counters on screen before the receiver appends the play with fsync: a
    // slow disk (0.3-1 s now and then on a shared one) must not keep the marker off the
    // screen. A paint of their own: one paint of these and the pressed picture together
    // made the press 180-370 µs slower than two.
    if (canvas_ != nullptr) canvas_->dibujar_ya();
    receptor_.ingresar_jugada(mayusculas(tipo));
  } catch (const std::exception& e) {
    salida_(std::string("ERROR: Fallo al procesar la jugada: ") + e.what());
  }
}

void Tablero::tecla_jugada(const std::string& tipo) {
  for (const BotonJugada& b : botones_) {
    if (b.tipo != tipo) continue;
    on_click(b.tipo, b.imagen_id, b.pulsado);
    if (canvas_ != nullptr) canvas_->cambiar_imagen(b.imagen_id, b.reposo);
    return;
  }
}

void Tablero::tecla_deshacer() {
  // Inside a Qt event handler: nothing may propagate out of it.
  try {
    receptor_.deshacer_jugada();
  } catch (const std::exception& e) {
    salida_(std::string("ERROR: Fallo al deshacer la jugada: ") + e.what());
  }
}

// ---------------------------------------------------------------------------------------
// Grid markers

void Tablero::agregar_jugada(const std::string& tipo) {
  if (tipo == "player") {
    ++player_count;
  } else if (tipo == "banker") {
    ++banker_count;
  } else if (tipo == "tie") {
    ++tie_count;
  }
  ++total_jugadas;
  // Saved before anything is drawn: the record is the one this play is judged against,
  // and the display is what was on show when it was entered.
  deshacibles_.push_back(JugadaContada{tipo, false, 0, {}, prediccion_hecha_para_jugada_actual,
                                       display_vacio()});
  actualizar_contadores();

  // Columns fill left to right, so the first one with room is the next free cell.
  std::size_t columna = jugadas.size();
  for (std::size_t i = 0; i < jugadas.size(); ++i) {
    if (jugadas[i].size() < static_cast<std::size_t>(cuadricula_rows)) {
      columna = i;
      break;
    }
  }
  if (columna == jugadas.size()) {
    salida_("ADVERTENCIA: Cuadrícula llena, no se puede dibujar.");
    return;
  }
  if (canvas_ == nullptr) return;

  const double r = static_cast<double>(jugadas[columna].size());
  const double x = cuadricula_x + columna * cuadricula_size + cuadricula_size / 2.0;  // 19 + 15 i
  const double y = cuadricula_y + r * cuadricula_size + cuadricula_size / 2.0;        // 255.5 + 15 r

  auto punto = [&](const QColor& color) {
    return MarcadorCuadricula{canvas_->crear_ovalo(QRectF(QPointF(x - 5, y - 5), QPointF(x + 5, y + 5)),
                                                   color, QColor(), 0)};
  };
  auto cruz = [&](const QColor& color) {
    const IdItem a = canvas_->crear_linea(QPointF(x - 5, y - 5), QPointF(x + 5, y + 5), 2, color);
    const IdItem b = canvas_->crear_linea(QPointF(x - 5, y + 5), QPointF(x + 5, y - 5), 2, color);
    return MarcadorCuadricula{a, b};
  };
  auto barra = [&] {
    return MarcadorCuadricula{
        canvas_->crear_linea(QPointF(x - 6, y + 6), QPointF(x + 6, y - 6), 2, color_x11("black"))};
  };

  // The rule is call_record's, the one the record of calls judges by.
  const RegistroPrediccion& registro = prediccion_hecha_para_jugada_actual;
  const Llamada llamada{registro.bp_pred.texto, registro.bp_pred.confianza, registro.bp_pred.nivel,
                        registro.tie_pred.texto, registro.tie_pred.nivel};
  const QColor color_lado = color_de_jugada(lado_llamado(llamada) == Lado::banker ? "banker" : "player");
  MarcadorCuadricula marcador;
  switch (marca_de_jugada(llamada, mayusculas(tipo), total_jugadas == 1)) {
    case Marca::punto_propio: marcador = punto(color_de_jugada(tipo)); break;
    case Marca::punto_negro: marcador = punto(color_x11("black")); break;
    case Marca::punto_lado: marcador = punto(color_lado); break;
    case Marca::cruz: marcador = cruz(color_lado); break;
    case Marca::punto_verde: marcador = punto(color_x11("green")); break;
    case Marca::barra: marcador = barra(); break;
  }
  jugadas[columna].push_back(marcador);
  JugadaContada& contada = deshacibles_.back();
  contada.dibujada = true;
  contada.columna = columna;
  contada.marcador = marcador;
}

bool Tablero::deshacer_ultima_jugada(bool restaurar_prediccion,
                                     const std::optional<std::pair<std::string, double>>& llamada_sin_ella) {
  if (deshacibles_.empty()) return false;
  const JugadaContada jugada = std::move(deshacibles_.back());
  deshacibles_.pop_back();

  if (jugada.dibujada && jugada.columna < jugadas.size() && !jugadas[jugada.columna].empty()) {
    // Markers are only appended, so the newest play's marker is the last entry of its column.
    if (canvas_ != nullptr) {
      canvas_->borrar(jugada.marcador.primero);
      if (jugada.marcador.es_par()) canvas_->borrar(jugada.marcador.segundo);
    }
    jugadas[jugada.columna].pop_back();
  }

  if (jugada.tipo == "player") {
    --player_count;
  } else if (jugada.tipo == "banker") {
    --banker_count;
  } else if (jugada.tipo == "tie") {
    --tie_count;
  }
  --total_jugadas;
  actualizar_contadores();

  if (!restaurar_prediccion) return true;
  if (jugada.registro_previo.bp_pred.texto == "Training...") {
    // The play was judged against no call: the call it waited for, as made without it.
    actualizar_gui_con_prediccion(llamada_sin_ella ? llamada_sin_ella->first : "PASS",
                                  llamada_sin_ella ? llamada_sin_ella->second : 0.0);
    return true;
  }
  prediccion_hecha_para_jugada_actual = jugada.registro_previo;
  if (jugada.display_vacio_previo) {
    borrar_display_prediccion();
  } else {
    const RegistroPrediccion& r = prediccion_hecha_para_jugada_actual;
    mostrar_fuerza_apuesta(r.bp_pred.texto, r.bp_pred.nivel, r.tie_pred.texto, r.tie_pred.nivel);
  }
  return true;
}

bool Tablero::display_vacio() const {
  // The prediction text is drawn at every redraw of the display, so it tells whether
  // the display is on the canvas.
  return canvas_ == nullptr || canvas_->buscar_etiqueta(kTagTextoPrincipal).empty();
}

// ---------------------------------------------------------------------------------------
// Prediction display

int Tablero::nivel_de_confianza(double confianza) { return quorvane::nivel_de_confianza(confianza); }

void Tablero::actualizar_gui_con_prediccion(const std::string& texto, double confianza) {
  const int senal = receptor_.sig_tie();
  const Llamada llamada = llamada_mostrada(texto, confianza, senal);
  prediccion_hecha_para_jugada_actual.bp_pred = {llamada.texto, llamada.confianza, llamada.nivel};
  prediccion_hecha_para_jugada_actual.tie_pred = {llamada.texto_tie, llamada.senal_tie};

  salida_("INFO: GUI Actualizada. Predicción: " + llamada.texto + " (Lvl:" + std::to_string(llamada.nivel) +
          "), TIE Signal: " + std::to_string(senal));
  mostrar_fuerza_apuesta(llamada.texto, llamada.nivel, llamada.texto_tie, senal);
}

void Tablero::mostrar_fuerza_apuesta(const std::string& pred_principal_txt, int nivel_principal,
                                     const std::string& pred_tie_txt, int nivel_tie_rules) {
  if (canvas_ == nullptr) return;
  quitar_display();

  const QImage* imagen = nullptr;
  if ((pred_principal_txt == "PLAYER" || pred_principal_txt == "BANKER") && nivel_principal > 0) {
    const auto it = imagenes_fuerza.find(pred_principal_txt);
    if (it != imagenes_fuerza.end() && nivel_principal <= static_cast<int>(it->second.size())) {
      imagen = &it->second[static_cast<std::size_t>(nivel_principal - 1)];
    }
  } else if (pred_principal_txt == "PASS") {
    const auto it = imagenes_fuerza.find("PASS");
    if (it != imagenes_fuerza.end() && !it->second.empty()) imagen = &it->second.front();
  }
  if (imagen != nullptr) {
    canvas_->crear_imagen(QPointF(180, 197), *imagen, Ancla::Centro, {kTagImagenFuerza});
  }

  QColor color = color_x11("black");
  if (pred_principal_txt == "PLAYER") color = color_x11("blue");
  if (pred_principal_txt == "BANKER") color = color_x11("red");
  if (pred_principal_txt == "Training...") color = QColor(0xD4, 0xA0, 0x17);
  const bool entrenando = pred_principal_txt == "Training...";
  const double puntos = entrenando ? 21 : 31;
  const double y = entrenando ? 125 : 115;
  canvas_->crear_texto(QPointF(20, y), q(pred_principal_txt), fuente("Arial Black", puntos, true),
                       color, Ancla::Oeste, {kTagTextoPrincipal});

  const bool tie = pred_tie_txt == "TIE" && nivel_tie_rules > 0;
  if (tie) {
    canvas_->crear_texto(QPointF(20, 170), QStringLiteral("TIE"), fuente("Arial Black", 25, true),
                         color_x11("dark green"), Ancla::Oeste, {kTagTextoTie});
  }
  llamada_mostrada_ = {true, pred_principal_txt, imagen != nullptr ? nivel_principal : 0, tie};
  canvas_->avisar_cambios_accesibles();
}

// ---------------------------------------------------------------------------------------
// Reset steps

void Tablero::reiniciar_contadores() {
  deshacibles_.clear();
  total_jugadas = 0;
  banker_count = 0;
  player_count = 0;
  tie_count = 0;
}

void Tablero::reiniciar_prediccion() { prediccion_hecha_para_jugada_actual = RegistroPrediccion{}; }

void Tablero::vaciar_cuadricula() {
  deshacibles_.clear();
  if (canvas_ == nullptr) return;
  for (std::vector<MarcadorCuadricula>& columna : jugadas) {
    for (const MarcadorCuadricula& m : columna) {
      canvas_->borrar(m.primero);
      if (m.es_par()) canvas_->borrar(m.segundo);
    }
    columna.clear();
  }
  jugadas.assign(cuadricula_columns + 5, {});
}

void Tablero::borrar_display_prediccion() {
  if (canvas_ == nullptr) return;
  quitar_display();
  llamada_mostrada_ = {};
  canvas_->avisar_cambios_accesibles();
}

void Tablero::quitar_display() {
  canvas_->borrar_etiqueta(kTagImagenFuerza);
  canvas_->borrar_etiqueta(kTagTextoPrincipal);
  canvas_->borrar_etiqueta(kTagTextoTie);
}

// ---------------------------------------------------------------------------------------
// Help and screen readers

void Tablero::mostrar_ayuda() {
  if (!ventana_) return;
  // Inside a Qt event handler: nothing may propagate out of it.
  try {
    if (ayuda_ == nullptr) {
      std::optional<ProbabilidadesJuego> probabilidades;
      if (calcular_probabilidades_) {
        try {
          probabilidades = calcular_probabilidades_();
        } catch (const std::exception& e) {
          salida_(std::string("ERROR: No se pudieron calcular las probabilidades para la ayuda: ") + e.what());
        }
      }
      ayuda_ = new VentanaAyuda(ventana_.get(), probabilidades);
    }
    ayuda_->mostrar();
  } catch (const std::exception& e) {
    salida_(std::string("ERROR: No se pudo mostrar la ayuda: ") + e.what());
  }
}

QString Tablero::texto_llamada() const {
  const LlamadaMostrada& l = llamada_mostrada_;
  if (!l.en_pantalla) return QStringLiteral("none");
  if ((l.texto == "BANKER" || l.texto == "PLAYER") && l.nivel > 0) {
    return QStringLiteral("%1, strength %2 of 7").arg(q(l.texto)).arg(l.nivel);
  }
  return q(l.texto);
}

void Tablero::registrar_accesibles() {
  // In reading order: the buttons, the display under them, then the counters.
  for (const BotonJugada& b : botones_) {
    const QString nombre = q(mayusculas(b.tipo));
    ElementoAccesible e;
    e.rol = QAccessible::Button;
    e.nombre = [nombre] { return nombre; };
    e.descripcion = b.tipo == "tie" ? QStringLiteral("Enters a tied hand.")
                                    : QStringLiteral("Enters a hand won by %1.").arg(nombre);
    e.zona = [this, id = b.hitbox_id] { return canvas_->caja(id); };
    e.pulsar = [this, tipo = b.tipo] { tecla_jugada(tipo); };  // as its key does
    e.tecla = nombre.left(1);
    canvas_->agregar_accesible(std::move(e));
  }

  ElementoAccesible llamada;
  llamada.nombre = [this] { return QStringLiteral("Call: ") + texto_llamada(); };
  llamada.valor = [this] { return texto_llamada(); };
  llamada.descripcion = QStringLiteral(
      "The network's call for the next hand: BANKER or PLAYER with a strength of 1 to 7, or PASS. "
      "It is not a proven edge.");
  llamada.zona = [] { return QRectF(20, 90, 210, 157); };  // the text and the strength picture
  canvas_->agregar_accesible(std::move(llamada));

  ElementoAccesible tie;
  const auto senal = [this] { return llamada_mostrada_.tie ? QStringLiteral("TIE") : QStringLiteral("none"); };
  tie.nombre = [senal] { return QStringLiteral("Tie signal: ") + senal(); };
  tie.valor = senal;
  tie.descripcion = QStringLiteral("TIE when the tie evaluator raised its signal for the next hand.");
  tie.zona = [] { return QRectF(20, 155, 110, 30); };
  canvas_->agregar_accesible(std::move(tie));

  struct Contador {
    QString etiqueta;
    const int* valor;
    IdItem id;
    QString descripcion;
  };
  const Contador contadores[] = {
      {QStringLiteral("Total plays"), &total_jugadas, total_plays_label,
       QStringLiteral("Hands entered since start or the last RESET.")},
      {QStringLiteral("Banker"), &banker_count, banker_label_count, QStringLiteral("Hands BANKER won.")},
      {QStringLiteral("Player"), &player_count, player_label_count, QStringLiteral("Hands PLAYER won.")},
      {QStringLiteral("Tie"), &tie_count, tie_label_count, QStringLiteral("Tied hands.")},
  };
  for (const Contador& c : contadores) {
    ElementoAccesible e;
    e.nombre = [etiqueta = c.etiqueta, valor = c.valor] { return etiqueta + QStringLiteral(": ") + QString::number(*valor); };
    e.valor = [valor = c.valor] { return QString::number(*valor); };
    e.descripcion = c.descripcion;
    e.zona = [this, id = c.id] { return canvas_->caja(id); };
    canvas_->agregar_accesible(std::move(e));
  }
}

// ---------------------------------------------------------------------------------------
// Cross-thread

bool Tablero::ventana_abierta() const { return abierta_.load(); }

void Tablero::cerrada() {
  std::lock_guard<std::mutex> candado(mutex_publicacion());
  abierta_ = false;
  destino_llamadas_ = nullptr;  // still owned by the window; no new calls reach it
}

void Tablero::publicar_en_interfaz(std::function<void()> llamada) {
  std::lock_guard<std::mutex> candado(mutex_publicacion());
  if (!abierta_ || destino_llamadas_ == nullptr) return;
  // Posting only queues an event; the lambda runs on the target's (interface) thread. If
  // the target is deleted first, Qt drops the queued event with it.
  QMetaObject::invokeMethod(
      destino_llamadas_,
      [this, llamada = std::move(llamada)] {
        { std::lock_guard<std::mutex> visto(mutex_publicacion()); }  // before any capture is read
        if (!abierta_) return;  // closed after the call was posted
        try {
          llamada();
        } catch (const std::exception& e) {
          salida_(std::string("ERROR: Fallo en una llamada diferida: ") + e.what());
        } catch (...) {
          salida_("ERROR: Fallo en una llamada diferida.");
        }
      },
      Qt::QueuedConnection);
}

}  // namespace quorvane
