/*
 * Builds a grid of labels and fills it with hit rates, with a dash where there is no rate. A
 * header has to be added before the rows it governs, because each new row copies the column titles
 * in force for its accessible names. Both kinds of figures are turned into six texts in column
 * order and pass through one method that sets text and accessible name together. Rows are
 * addressed by the index given when they were added, which leaves out the headers and so differs
 * from the grid's row number.
 */
#include "board/tabla_tasas.h"

#include <QGridLayout>
#include <QLabel>

namespace quorvane {
namespace {

const QString kSinValor = QStringLiteral("\u2013");  // en dash: no calls, no rate

QLabel* celda_tabla(QWidget* padre, const QString& nombre_objeto, Qt::Alignment alineacion) {
  auto* etiqueta = new QLabel(padre);
  etiqueta->setObjectName(nombre_objeto);
  etiqueta->setAlignment(alineacion | Qt::AlignVCenter);
  // Plain text, so that no content is taken for markup; the column titles switch to rich text
  // afterwards.
  etiqueta->setTextFormat(Qt::PlainText);
  return etiqueta;
}

}  // namespace

QString texto_porcentaje(double tasa) {
  return QString::fromStdString(porcentaje(tasa)).replace(QStringLiteral(" %"), QStringLiteral("\u00A0%"));
}

QString texto_intervalo(const Intervalo& intervalo) {
  return texto_porcentaje(intervalo.inferior) + QStringLiteral(" to ") + texto_porcentaje(intervalo.superior);
}

void poner_etiqueta(QLabel* etiqueta, const QString& nombre, const QString& texto) {
  // QLabel returns early on the same text, so an update that changes nothing costs no relayout.
  etiqueta->setText(texto);
  // Without a name the text is read alone; with the name "Seed 3, hits" and the text "12" it reads
  // "Seed 3, hits: 12".
  const QString leido = nombre.isEmpty() ? texto : nombre + QStringLiteral(": ") + texto;
  if (etiqueta->accessibleName() != leido) etiqueta->setAccessibleName(leido);
}

TablaTasas::TablaTasas(const QString& contexto, QWidget* padre)
    : QWidget(padre), contexto_(contexto), rejilla_(new QGridLayout(this)) {
  rejilla_->setContentsMargins(0, 0, 0, 0);
  rejilla_->setHorizontalSpacing(10);
  rejilla_->setVerticalSpacing(3);
  // Only the names' column stretches, so spare width goes there and the figures stay together on
  // the right.
  rejilla_->setColumnStretch(0, 1);
}

void TablaTasas::agregar_cabecera(const QString& primera, const QString& penultima, const QString& ultima,
                                  const QString& llamadas) {
  // This order must match the keys in agregar_fila and the texts in both poner_fila; changing one
  // alone puts figures under the wrong title.
  columnas_ = {llamadas, QStringLiteral("Hits"), QStringLiteral("Hit rate"),
               QStringLiteral("95 % interval"), penultima, ultima};
  // An empty QGridLayout already reports one row, so the first header lands in grid row 1.
  const int fila = rejilla_->rowCount();
  const QStringList titulos = QStringList{primera} + QStringList(columnas_.begin(), columnas_.end());
  for (int c = 0; c < titulos.size(); ++c) {
    QLabel* titulo = celda_tabla(this, QString(), c == 0 ? Qt::AlignLeft : Qt::AlignRight);
    // Escaped before the bold tags go round it, and joined by no-break spaces so that a title
    // stays on one line.
    titulo->setText(QStringLiteral("<b>%1</b>").arg(QString(titulos[c]).toHtmlEscaped().replace(' ', QChar(0xA0))));
    titulo->setTextFormat(Qt::RichText);
    titulo->setAccessibleName(titulos[c]);
    rejilla_->addWidget(titulo, fila, c);
  }
}

int TablaTasas::agregar_fila(const QString& clave, const QString& titulo) {
  const int fila = rejilla_->rowCount();
  Fila f;
  f.titulo = titulo;
  f.columnas = columnas_;
  f.nombre = celda_tabla(this, clave, Qt::AlignLeft);
  poner_etiqueta(f.nombre, QString(), titulo);
  rejilla_->addWidget(f.nombre, fila, 0);
  static const char* const kClaves[] = {"llamadas", "aciertos", "tasa", "intervalo", "siempre_banker", "equilibrio"};
  // Six cells, each one grid column to the right of its index, as column 0 holds the row's name.
  for (int c = 0; c < 6; ++c) {
    QLabel* l = celda_tabla(this, clave + '.' + QLatin1String(kClaves[c]), Qt::AlignRight);
    rejilla_->addWidget(l, fila, c + 1);
    f.celdas.push_back(l);
  }
  // `f` is empty after the move, so the dashes are written through the stored row. Adding a row
  // may move the others in memory, which is why callers get an index and not a reference.
  filas_.push_back(std::move(f));
  poner_celdas(filas_.back(), std::vector<QString>(6, kSinValor));
  return int(filas_.size()) - 1;
}

// `textos` must hold a text for each cell. The name is built from the context, the row's title and
// the column's title in lower case.
void TablaTasas::poner_celdas(Fila& fila, const std::vector<QString>& textos) {
  for (std::size_t c = 0; c < fila.celdas.size(); ++c) {
    QString nombre = fila.titulo + QStringLiteral(", ") + fila.columnas[c].toLower();
    if (!contexto_.isEmpty()) nombre = contexto_ + QStringLiteral(", ") + nombre;
    poner_etiqueta(fila.celdas[c], nombre, textos[c]);
  }
}

void TablaTasas::poner_fila(int fila, const TasaAciertos& t, std::optional<double> equilibrio_fijo) {
  const bool hay = t.llamadas > 0;
  // A fixed break-even wins; otherwise the record's own is used, but only when there are calls.
  // With 0 calls the row reads 0, 0 and three dashes, then the fixed break-even or a fourth dash.
  const std::optional<double> equilibrio = equilibrio_fijo ? equilibrio_fijo : hay ? std::optional(t.equilibrio) : std::nullopt;
  // An index that is out of range, negative ones included, makes `at` throw.
  poner_celdas(filas_.at(std::size_t(fila)),
               {QString::number(t.llamadas), QString::number(t.aciertos), hay ? texto_porcentaje(t.tasa) : kSinValor,
                hay ? texto_intervalo(t.intervalo) : kSinValor, hay ? texto_porcentaje(t.siempre_banker) : kSinValor,
                equilibrio ? texto_porcentaje(*equilibrio) : kSinValor});
}

// The last two columns are constants here, so they are shown even with no signals.
void TablaTasas::poner_fila(int fila, const CifrasTie& t) {
  const bool hay = t.senales > 0;
  poner_celdas(filas_.at(std::size_t(fila)),
               {QString::number(t.senales), QString::number(t.aciertos), hay ? texto_porcentaje(t.tasa) : kSinValor,
                hay ? texto_intervalo(t.intervalo) : kSinValor, texto_porcentaje(CifrasTie::base),
                texto_porcentaje(CifrasTie::equilibrio)});
}

// Hides the labels only: the row keeps its index and can still be filled while hidden.
void TablaTasas::mostrar_fila(int fila, bool mostrar) {
  Fila& f = filas_.at(std::size_t(fila));
  f.nombre->setVisible(mostrar);
  for (QLabel* l : f.celdas) l->setVisible(mostrar);
}

}  // namespace quorvane
