#include "board/lienzo.h"

#include <QAccessible>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "board/item_imagen.h"
#include "board/item_texto.h"

namespace quorvane {
namespace {

constexpr int kClaveId = 0;  // QGraphicsItem::data key holding the item's IdItem

QPen pluma(const QColor& color, double ancho) {
  if (!color.isValid() || ancho <= 0) return Qt::NoPen;
  QPen p(color, ancho);
  p.setCapStyle(Qt::FlatCap);
  p.setJoinStyle(Qt::MiterJoin);
  return p;
}

QBrush brocha(const QColor& color) { return color.isValid() ? QBrush(color) : QBrush(Qt::NoBrush); }

// Distance from p to the segment a-b.
double distancia_a_segmento(QPointF p, QPointF a, QPointF b) {
  const QPointF d = b - a;
  const double largo2 = d.x() * d.x() + d.y() * d.y();
  double t = largo2 > 0 ? QPointF::dotProduct(p - a, d) / largo2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const QPointF q = a + t * d - p;
  return std::hypot(q.x(), q.y());
}

}  // namespace

Lienzo::Lienzo(QWidget* padre) : QGraphicsView(padre), escena_(new QGraphicsScene(this)) {
  escena_->setSceneRect(0, 0, kAncho, kAlto);
  // The BSP index lets a paint visit only the items under the area it draws: without an
  // index every paint, the pressed button's flush included, walked all of the board's few
  // hundred items (84 grid cells, the markers, the texts), some 80 us a flush. Stacking
  // follows insertion order with either index: Qt sorts equal-Z siblings by insertion,
  // for drawing and for items() alike.
  escena_->setItemIndexMethod(QGraphicsScene::BspTreeIndex);
  setScene(escena_);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setResizeAnchor(QGraphicsView::NoAnchor);
  setFixedSize(kAncho, kAlto);
  setBackgroundBrush(Qt::white);
  // Shapes are drawn aliased: the 1 px grid outlines lie on whole pixel rows and would
  // smear over two rows with antialiasing. Text stays smooth.
  setRenderHints(QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  // The view does not follow the scene's changes: every change goes through this class,
  // which schedules just the area it touched (marcar_sucio), and dibujar_ya paints that
  // area at once.
  setViewportUpdateMode(QGraphicsView::NoViewportUpdate);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setAccessibleName(QStringLiteral("Board"));
  preparar_accesibilidad(this);
}

Lienzo::~Lienzo() {
  // The elements' objects belong to Qt's accessibility cache once registered; a screen
  // reader holding one after this sees it gone.
  for (const QAccessible::Id id : ids_accesibles_) {
    if (id != 0) QAccessible::deleteAccessibleInterface(id);
  }
}

// ---------------------------------------------------------------------------------------
// Screen readers

int Lienzo::agregar_accesible(ElementoAccesible elemento) {
  nombres_avisados_.push_back(elemento.nombre ? elemento.nombre() : QString());
  accesibles_.push_back(std::move(elemento));
  ids_accesibles_.push_back(0);
  return static_cast<int>(accesibles_.size()) - 1;
}

QAccessibleInterface* Lienzo::interfaz_accesible(int indice) const {
  if (indice < 0 || static_cast<std::size_t>(indice) >= ids_accesibles_.size()) return nullptr;
  QAccessible::Id& id = ids_accesibles_[static_cast<std::size_t>(indice)];
  if (QAccessibleInterface* hecha = id != 0 ? QAccessible::accessibleInterface(id) : nullptr) return hecha;
  QAccessibleInterface* interfaz = crear_interfaz_elemento(const_cast<Lienzo*>(this), indice);
  id = QAccessible::registerAccessibleInterface(interfaz);
  return interfaz;
}

void Lienzo::avisar_cambios_accesibles() {
  // Nobody listens: not even the names are made (this runs in every press).
  if (!QAccessible::isActive()) return;
  for (std::size_t i = 0; i < accesibles_.size(); ++i) {
    const ElementoAccesible& e = accesibles_[i];
    QString nombre = e.nombre ? e.nombre() : QString();
    if (nombre == nombres_avisados_[i]) continue;
    nombres_avisados_[i] = std::move(nombre);
    QAccessibleInterface* interfaz = interfaz_accesible(static_cast<int>(i));
    QAccessibleEvent cambio_nombre(interfaz, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&cambio_nombre);
    if (e.valor) {
      QAccessibleValueChangeEvent cambio_valor(interfaz, e.valor());
      QAccessible::updateAccessibility(&cambio_valor);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Creating items

IdItem Lienzo::registrar(QGraphicsItem* item, Clase clase, std::vector<std::string> etiquetas) {
  const IdItem id = siguiente_id_++;
  item->setData(kClaveId, id);
  escena_->addItem(item);
  for (const std::string& etiqueta : etiquetas) por_etiqueta_[etiqueta].insert(id);
  registros_[id] = Registro{item, clase, std::move(etiquetas)};
  marcar_sucio(item);
  pedir_seguir_puntero_quieto();
  return id;
}

IdItem Lienzo::crear_imagen(QPointF punto, const QImage& imagen, Ancla ancla,
                            std::vector<std::string> etiquetas) {
  auto* item = new ItemImagen(imagen, ancla);
  item->setPos(punto);
  return registrar(item, Clase::Imagen, std::move(etiquetas));
}

IdItem Lienzo::crear_rectangulo(QRectF caja, QColor relleno, QColor contorno,
                                double ancho_contorno, std::vector<std::string> etiquetas) {
  auto* item = new QGraphicsRectItem(caja.normalized());
  item->setPen(pluma(contorno, ancho_contorno));
  item->setBrush(brocha(relleno));
  return registrar(item, Clase::Rectangulo, std::move(etiquetas));
}

IdItem Lienzo::crear_ovalo(QRectF caja, QColor relleno, QColor contorno, double ancho_contorno,
                           std::vector<std::string> etiquetas) {
  auto* item = new QGraphicsEllipseItem(caja.normalized());
  item->setPen(pluma(contorno, ancho_contorno));
  item->setBrush(brocha(relleno));
  return registrar(item, Clase::Ovalo, std::move(etiquetas));
}

IdItem Lienzo::crear_linea(QPointF desde, QPointF hasta, double ancho, QColor color,
                           std::vector<std::string> etiquetas) {
  auto* item = new QGraphicsLineItem(QLineF(desde, hasta));
  item->setPen(pluma(color.isValid() ? color : QColor(Qt::black), ancho));
  return registrar(item, Clase::Linea, std::move(etiquetas));
}

IdItem Lienzo::crear_texto(QPointF punto, const QString& texto, const QFont& fuente, QColor color,
                           Ancla ancla, std::vector<std::string> etiquetas) {
  auto* item = new ItemTexto(texto, fuente, color.isValid() ? color : QColor(Qt::black), ancla, textos_);
  item->setPos(punto);
  return registrar(item, Clase::Texto, std::move(etiquetas));
}

// ---------------------------------------------------------------------------------------
// Changing, deleting, finding

const Lienzo::Registro* Lienzo::buscar(IdItem id) const {
  const auto it = registros_.find(id);
  return it == registros_.end() ? nullptr : &it->second;
}

void Lienzo::cambiar_texto(IdItem id, const QString& texto) {
  const Registro* r = buscar(id);
  if (r == nullptr || r->clase != Clase::Texto) return;
  auto* item = static_cast<ItemTexto*>(r->item);
  if (item->texto() == texto) return;
  marcar_sucio(item);
  item->cambiar_texto(texto);
  marcar_sucio(item);
}

void Lienzo::cambiar_imagen(IdItem id, const QImage& imagen) {
  const Registro* r = buscar(id);
  if (r == nullptr || r->clase != Clase::Imagen) return;
  auto* item = static_cast<ItemImagen*>(r->item);
  if (item->imagen().cacheKey() == imagen.cacheKey()) return;  // the very same picture
  marcar_sucio(item);
  item->cambiar_imagen(imagen);
  marcar_sucio(item);
}

void Lienzo::borrar(IdItem id) {
  const auto it = registros_.find(id);
  if (it == registros_.end()) return;
  marcar_sucio(it->second.item);
  // Taken out of the scene before it is deleted: the BSP index then drops it from the
  // leaves under its area at once. An item deleted while still in the scene is only
  // marked, and the next item added purges the marks from every leaf of the index, some
  // 60 us after a redraw of the prediction display.
  escena_->removeItem(it->second.item);
  delete it->second.item;
  for (const std::string& etiqueta : it->second.etiquetas) {
    const auto ids = por_etiqueta_.find(etiqueta);
    if (ids == por_etiqueta_.end()) continue;
    ids->second.erase(id);
    if (ids->second.empty()) por_etiqueta_.erase(ids);
  }
  registros_.erase(it);
  if (actual_ == id) actual_ = 0;
  if (agarrado_ == id) agarrado_ = 0;
  pedir_seguir_puntero_quieto();
}

void Lienzo::borrar_etiqueta(const std::string& etiqueta) {
  for (IdItem id : buscar_etiqueta(etiqueta)) borrar(id);
}

bool Lienzo::existe(IdItem id) const { return buscar(id) != nullptr; }

std::vector<IdItem> Lienzo::buscar_etiqueta(const std::string& etiqueta) const {
  const auto ids = por_etiqueta_.find(etiqueta);
  if (ids == por_etiqueta_.end()) return {};
  return {ids->second.begin(), ids->second.end()};  // ids grow with creation
}

std::vector<IdItem> Lienzo::items() const {
  // Stacking is creation order and ids grow with creation, so id order is stacking order,
  // without asking the scene to sort its items.
  std::vector<IdItem> ids;
  ids.reserve(registros_.size());
  for (const auto& [id, registro] : registros_) ids.push_back(id);
  return ids;
}

std::vector<std::string> Lienzo::etiquetas(IdItem id) const {
  const Registro* r = buscar(id);
  return r != nullptr ? r->etiquetas : std::vector<std::string>{};
}

QRectF Lienzo::caja(IdItem id) const {
  const Registro* r = buscar(id);
  if (r == nullptr) return {};
  switch (r->clase) {
    case Clase::Rectangulo:
      return static_cast<QGraphicsRectItem*>(r->item)->rect();
    case Clase::Ovalo:
      return static_cast<QGraphicsEllipseItem*>(r->item)->rect();
    case Clase::Linea: {
      const QLineF l = static_cast<QGraphicsLineItem*>(r->item)->line();
      return QRectF(l.p1(), l.p2()).normalized();
    }
    case Clase::Imagen:
      return r->item->mapRectToScene(r->item->boundingRect());
    case Clase::Texto:
      return r->item->mapRectToScene(static_cast<const ItemTexto*>(r->item)->caja());
  }
  return {};
}

std::vector<QPointF> Lienzo::extremos(IdItem id) const {
  const Registro* r = buscar(id);
  if (r == nullptr || r->clase != Clase::Linea) return {};
  const QLineF l = static_cast<QGraphicsLineItem*>(r->item)->line();
  return {l.p1(), l.p2()};
}

QString Lienzo::texto(IdItem id) const {
  const Registro* r = buscar(id);
  return r != nullptr && r->clase == Clase::Texto ? static_cast<ItemTexto*>(r->item)->texto()
                                                  : QString();
}

QFont Lienzo::fuente(IdItem id) const {
  const Registro* r = buscar(id);
  return r != nullptr && r->clase == Clase::Texto ? static_cast<ItemTexto*>(r->item)->fuente()
                                                  : QFont();
}

QImage Lienzo::imagen(IdItem id) const {
  const Registro* r = buscar(id);
  return r != nullptr && r->clase == Clase::Imagen ? static_cast<ItemImagen*>(r->item)->imagen()
                                                   : QImage();
}

QColor Lienzo::relleno(IdItem id) const {
  const Registro* r = buscar(id);
  if (r == nullptr) return {};
  switch (r->clase) {
    case Clase::Rectangulo:
    case Clase::Ovalo: {
      const QBrush b = static_cast<QAbstractGraphicsShapeItem*>(r->item)->brush();
      return b.style() == Qt::NoBrush ? QColor() : b.color();
    }
    case Clase::Linea:
      return static_cast<QGraphicsLineItem*>(r->item)->pen().color();
    case Clase::Texto:
      return static_cast<ItemTexto*>(r->item)->color();
    case Clase::Imagen:
      return {};
  }
  return {};
}

QColor Lienzo::contorno(IdItem id) const {
  const Registro* r = buscar(id);
  if (r == nullptr || (r->clase != Clase::Rectangulo && r->clase != Clase::Ovalo)) return {};
  const QPen p = static_cast<QAbstractGraphicsShapeItem*>(r->item)->pen();
  return p.style() == Qt::NoPen ? QColor() : p.color();
}

double Lienzo::ancho_linea(IdItem id) const {
  const Registro* r = buscar(id);
  if (r == nullptr) return 0;
  QPen p;
  if (r->clase == Clase::Linea) {
    p = static_cast<QGraphicsLineItem*>(r->item)->pen();
  } else if (r->clase == Clase::Rectangulo || r->clase == Clase::Ovalo) {
    p = static_cast<QAbstractGraphicsShapeItem*>(r->item)->pen();
  } else {
    return 0;
  }
  return p.style() == Qt::NoPen ? 0 : p.widthF();
}

QGraphicsItem* Lienzo::item_grafico(IdItem id) const {
  const Registro* r = buscar(id);
  return r != nullptr ? r->item : nullptr;
}

// ---------------------------------------------------------------------------------------
// Pointer picking and bindings

bool Lienzo::contiene(const Registro& r, QPointF p) const {
  switch (r.clase) {
    case Clase::Rectangulo: {
      const auto* item = static_cast<QGraphicsRectItem*>(r.item);
      const qreal medio = item->pen().style() == Qt::NoPen ? 0 : item->pen().widthF() / 2;
      const QRectF c = item->rect().adjusted(-medio, -medio, medio, medio);
      return p.x() >= c.left() && p.x() <= c.right() && p.y() >= c.top() && p.y() <= c.bottom();
    }
    case Clase::Ovalo: {
      const QRectF c = static_cast<QGraphicsEllipseItem*>(r.item)->rect();
      if (c.width() <= 0 || c.height() <= 0) return false;
      const double dx = (p.x() - c.center().x()) / (c.width() / 2);
      const double dy = (p.y() - c.center().y()) / (c.height() / 2);
      return dx * dx + dy * dy <= 1.0;
    }
    case Clase::Linea: {
      const auto* item = static_cast<QGraphicsLineItem*>(r.item);
      const QLineF l = item->line();
      return distancia_a_segmento(p, l.p1(), l.p2()) <= std::max(item->pen().widthF() / 2, 0.5);
    }
    case Clase::Imagen:
    case Clase::Texto: {
      const QRectF c = caja(r.item->data(kClaveId).toInt());
      return p.x() >= c.left() && p.x() <= c.right() && p.y() >= c.top() && p.y() <= c.bottom();
    }
  }
  return false;
}

IdItem Lienzo::item_superior_en(QPointF punto) const {
  const QRectF alrededor(punto - QPointF(1, 1), QSizeF(2, 2));
  for (QGraphicsItem* item :
       escena_->items(alrededor, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder)) {
    const Registro* r = buscar(item->data(kClaveId).toInt());
    if (r != nullptr && contiene(*r, punto)) return item->data(kClaveId).toInt();
  }
  return 0;
}

void Lienzo::vincular(const std::string& etiqueta, EventoPuntero evento,
                      std::function<void()> accion) {
  vinculos_[etiqueta][evento] = std::move(accion);
}

void Lienzo::disparar(IdItem id, EventoPuntero evento) {
  if (id == 0) return;
  // Copies: a handler may delete items or rebind.
  const std::vector<std::string> tags = etiquetas(id);
  for (const std::string& etiqueta : tags) {
    const auto por_etiqueta = vinculos_.find(etiqueta);
    if (por_etiqueta == vinculos_.end()) continue;
    const auto it = por_etiqueta->second.find(evento);
    if (it == por_etiqueta->second.end()) continue;
    const std::function<void()> accion = it->second;
    accion();
  }
}

void Lienzo::seguir_puntero(QPointF punto) {
  const IdItem nuevo = item_superior_en(punto);
  if (nuevo == actual_) return;
  const IdItem anterior = actual_;
  actual_ = nuevo;
  disparar(anterior, EventoPuntero::Salir);
  disparar(nuevo, EventoPuntero::Entrar);
}

void Lienzo::pedir_seguir_puntero_quieto() {
  if (seguir_puntero_pedido_ || !puntero_dentro_) return;
  // Later, from the event loop: the change may be one step of several (a display redrawn
  // item by item), and handlers must not run in the middle of it.
  seguir_puntero_pedido_ = true;
  QMetaObject::invokeMethod(this, [this] { seguir_puntero_quieto(); }, Qt::QueuedConnection);
}

void Lienzo::seguir_puntero_quieto() {
  seguir_puntero_pedido_ = false;
  if (puntero_dentro_ && !boton_abajo_) seguir_puntero(ultimo_puntero_);
}

void Lienzo::mousePressEvent(QMouseEvent* evento) {
  evento->accept();
  if (evento->button() != Qt::LeftButton || boton_abajo_) return;
  puntero_dentro_ = true;
  ultimo_puntero_ = mapToScene(evento->position().toPoint());
  seguir_puntero(ultimo_puntero_);
  boton_abajo_ = true;
  agarrado_ = actual_;
  disparar(agarrado_, EventoPuntero::Pulsar);
}

// A double click arrives as press, release, double-click, release: the second press of
// the pair is a press like any other, so each one enters its own play.
void Lienzo::mouseDoubleClickEvent(QMouseEvent* evento) { mousePressEvent(evento); }

void Lienzo::mouseReleaseEvent(QMouseEvent* evento) {
  evento->accept();
  if (evento->button() != Qt::LeftButton || !boton_abajo_) return;
  // The item that took the press gets the release, wherever the pointer is now; enter and
  // leave were held back while the button was down and catch up afterwards.
  boton_abajo_ = false;
  const IdItem agarrado = agarrado_;
  agarrado_ = 0;
  disparar(agarrado, EventoPuntero::Soltar);
  ultimo_puntero_ = mapToScene(evento->position().toPoint());
  seguir_puntero(ultimo_puntero_);
}

void Lienzo::mouseMoveEvent(QMouseEvent* evento) {
  evento->accept();
  puntero_dentro_ = true;
  ultimo_puntero_ = mapToScene(evento->position().toPoint());
  if (!boton_abajo_) seguir_puntero(ultimo_puntero_);
}

void Lienzo::leaveEvent(QEvent* evento) {
  QGraphicsView::leaveEvent(evento);
  if (boton_abajo_) return;
  puntero_dentro_ = false;
  if (actual_ == 0) return;
  const IdItem anterior = actual_;
  actual_ = 0;
  disparar(anterior, EventoPuntero::Salir);
}

void Lienzo::wheelEvent(QWheelEvent* evento) { evento->accept(); }  // the board never scrolls

void Lienzo::drawForeground(QPainter* pintor, const QRectF&) {
  // The 1 px black highlight frame lies over the items at the canvas' edge, as the
  // canvas' coordinates start at the window corner, under the frame.
  pintor->save();
  pintor->setRenderHint(QPainter::Antialiasing, false);
  pintor->setPen(QPen(Qt::black, 1));
  pintor->setBrush(Qt::NoBrush);
  pintor->drawRect(QRect(0, 0, kAncho - 1, kAlto - 1));
  pintor->restore();
}

void Lienzo::marcar_sucio(const QGraphicsItem* item) {
  // Two pixels around it, as Qt's own partial updates do: antialiased text and smoothly
  // placed pictures at fractional positions reach into the next pixel.
  const QRect zona = item->sceneBoundingRect().toAlignedRect().adjusted(-2, -2, 2, 2) &
                     QRect(0, 0, kAncho, kAlto);
  if (zona.isEmpty()) return;
  pendiente_ += zona;
  // One update for a batch of changes (a play changes several texts and items), handed
  // to the widget from the event loop; by then a dibujar_ya may have painted it all.
  if (actualizacion_pedida_) return;
  actualizacion_pedida_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        actualizacion_pedida_ = false;
        // The view is shown 1:1, so canvas and viewport coordinates agree.
        if (!pendiente_.isEmpty()) viewport()->update(pendiente_);
      },
      Qt::QueuedConnection);
}

void Lienzo::paintEvent(QPaintEvent* evento) {
  pendiente_ -= evento->region();
  QGraphicsView::paintEvent(evento);
}

void Lienzo::dibujar_ya() {
  if (pendiente_.isEmpty()) return;
  viewport()->repaint(pendiente_);
}

}  // namespace quorvane
