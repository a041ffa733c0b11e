#pragma once
// The board's drawing surface: a fixed 335 x 463 scene shown 1:1 in a view, with items
// addressed by id and by tag the way the board's code thinks of them (create, change,
// delete, find by tag, bind pointer events to a tag).
//
// Stacking is creation order: all items keep Z 0, and Qt stacks equal-Z siblings in
// insertion order, so every new item lies over every earlier one.
//
// Pointer picking is done here, not by Qt's item event delivery: an event goes to the
// topmost item whose area holds the point, and only that item's tag bindings run. An
// item without a binding swallows the event (Qt would hand an ignored press to the items
// below). Images count over their whole rectangle, transparent pixels included;
// rectangles over their whole area even with no fill and no outline (invisible hit
// boxes); texts over their bounding box.
#include <QColor>
#include <QFont>
#include <QGraphicsView>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/accesible_lienzo.h"
#include "board/memoria_textos.h"

class QAccessibleInterface;
class QGraphicsScene;
class QGraphicsItem;

namespace quorvane {

// Item handle; 0 is never a valid item.
using IdItem = int;

// Which point of an image or text item sits on the given position.
enum class Ancla {
  NorOeste,  // top-left corner
  Centro,
  Oeste,     // left edge, vertically centred
  Este,      // right edge, vertically centred
  SurEste,   // bottom-right corner
};

enum class EventoPuntero { Pulsar, Soltar, Entrar, Salir };  // left button only

class Lienzo : public QGraphicsView {
  Q_OBJECT

 public:
  static constexpr int kAncho = 335;
  static constexpr int kAlto = 463;

  explicit Lienzo(QWidget* padre = nullptr);
  ~Lienzo() override;

  // An invalid QColor means "none" (no fill, no outline).
  IdItem crear_imagen(QPointF punto, const QImage& imagen, Ancla ancla,
                      std::vector<std::string> etiquetas = {});
  IdItem crear_rectangulo(QRectF caja, QColor relleno, QColor contorno, double ancho_contorno,
                          std::vector<std::string> etiquetas = {});
  IdItem crear_ovalo(QRectF caja, QColor relleno, QColor contorno, double ancho_contorno,
                     std::vector<std::string> etiquetas = {});
  IdItem crear_linea(QPointF desde, QPointF hasta, double ancho, QColor color,
                     std::vector<std::string> etiquetas = {});
  IdItem crear_texto(QPointF punto, const QString& texto, const QFont& fuente, QColor color,
                     Ancla ancla, std::vector<std::string> etiquetas = {});

  void cambiar_texto(IdItem id, const QString& texto);
  void cambiar_imagen(IdItem id, const QImage& imagen);
  void borrar(IdItem id);
  void borrar_etiqueta(const std::string& etiqueta);

  bool existe(IdItem id) const;
  std::vector<IdItem> buscar_etiqueta(const std::string& etiqueta) const;  // creation order
  std::vector<IdItem> items() const;  // bottom to top
  std::vector<std::string> etiquetas(IdItem id) const;
  // Area the item covers in canvas coordinates (for a line: the box of its two ends).
  QRectF caja(IdItem id) const;
  // The two end points of a line item; empty for other kinds.
  std::vector<QPointF> extremos(IdItem id) const;
  QString texto(IdItem id) const;    // text items; empty otherwise
  QFont fuente(IdItem id) const;     // text items
  QImage imagen(IdItem id) const;    // image items: the image last set
  QColor relleno(IdItem id) const;   // fill of rectangles and ovals, colour of texts and lines
  QColor contorno(IdItem id) const;  // outline of rectangles and ovals; invalid when none
  double ancho_linea(IdItem id) const;
  QGraphicsItem* item_grafico(IdItem id) const;

  // Topmost item whose area holds the point; 0 when none.
  IdItem item_superior_en(QPointF punto) const;
  // Item under the pointer as last tracked; 0 when none.
  IdItem item_actual() const { return actual_; }

  void vincular(const std::string& etiqueta, EventoPuntero evento, std::function<void()> accion);

  // Paints pending changes now (no input is processed meanwhile). Only the area of the
  // items created, changed or deleted since the last paint is drawn again.
  void dibujar_ya();
  // Canvas area waiting to be painted again (in canvas coordinates, whole pixels).
  QRegion zona_pendiente() const { return pendiente_; }

  // ---- for screen readers (accesible_lienzo.h) ----
  // Adds a child to the canvas's accessible object, after those added before; returns its
  // index.
  int agregar_accesible(ElementoAccesible elemento);
  std::size_t cantidad_accesibles() const { return accesibles_.size(); }
  const ElementoAccesible& accesible(int indice) const { return accesibles_.at(static_cast<std::size_t>(indice)); }
  // The child's accessible object, made on first use and deleted with the canvas; null for
  // an index out of range.
  QAccessibleInterface* interfaz_accesible(int indice) const;
  // Tells a screen reader of every child whose name changed since it was last told (a
  // NameChanged event, then a ValueChanged one with the value). With no screen reader
  // listening it does nothing, and the changes are told once one is.
  void avisar_cambios_accesibles();

 protected:
  void mousePressEvent(QMouseEvent* evento) override;
  void mouseReleaseEvent(QMouseEvent* evento) override;
  void mouseMoveEvent(QMouseEvent* evento) override;
  void mouseDoubleClickEvent(QMouseEvent* evento) override;
  void leaveEvent(QEvent* evento) override;
  void wheelEvent(QWheelEvent* evento) override;
  void drawForeground(QPainter* pintor, const QRectF& zona) override;
  void paintEvent(QPaintEvent* evento) override;

 private:
  enum class Clase { Imagen, Rectangulo, Ovalo, Linea, Texto };
  struct Registro {
    QGraphicsItem* item = nullptr;
    Clase clase = Clase::Rectangulo;
    std::vector<std::string> etiquetas;
  };

  IdItem registrar(QGraphicsItem* item, Clase clase, std::vector<std::string> etiquetas);
  const Registro* buscar(IdItem id) const;
  bool contiene(const Registro& registro, QPointF punto) const;
  void disparar(IdItem id, EventoPuntero evento);
  void seguir_puntero(QPointF punto);
  // Items appeared or went away: the item under a still pointer may have changed. The
  // first queues the second, which picks that item again (leave and enter as for a move).
  void pedir_seguir_puntero_quieto();
  void seguir_puntero_quieto();
  // The area an item paints is to be painted again: before a change (where it was) and
  // after it (where it is now).
  void marcar_sucio(const QGraphicsItem* item);

  // The text items' measurements. Items use it only when they are made or given a new
  // text, both through this class.
  MemoriaTextos textos_;
  QGraphicsScene* escena_;
  std::map<IdItem, Registro> registros_;
  // Ids of each tag's items, kept with registros_: finding a tag's items does not walk
  // every item (several times in each press).
  std::map<std::string, std::set<IdItem>, std::less<>> por_etiqueta_;
  std::map<std::string, std::map<EventoPuntero, std::function<void()>>> vinculos_;
  IdItem siguiente_id_ = 1;
  IdItem actual_ = 0;     // topmost item under the pointer
  IdItem agarrado_ = 0;   // item that took the press, gets the release
  bool boton_abajo_ = false;
  bool puntero_dentro_ = false;
  QPointF ultimo_puntero_;   // canvas coordinates of the last pointer event
  bool seguir_puntero_pedido_ = false;  // seguir_puntero_quieto is queued
  QRegion pendiente_;  // canvas area changed since it was last painted
  bool actualizacion_pedida_ = false;  // an update of pendiente_ is queued

  std::vector<ElementoAccesible> accesibles_;
  std::vector<QString> nombres_avisados_;  // each child's name as a screen reader last heard it
  // Ids in Qt's accessibility cache, which owns the objects; 0 until asked for.
  mutable std::vector<QAccessible::Id> ids_accesibles_;
};

}  // namespace quorvane
