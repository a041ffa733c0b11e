/*
 * Builds a column holding one rate table, four counts, two verdict lines and a plot, and refills
 * it from a shared set of figures. The constructor makes every table row once and keeps the index
 * the table returns for it. poner_cifras then writes to those rows and labels and adds none, so
 * the row order is settled at construction. A null set of figures stands for an empty record,
 * which is also how a new panel starts.
 */
#include "board/panel_cifras.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "board/grafico_registro.h"
#include "board/tabla_tasas.h"

namespace quorvane {
namespace {

// Plain text is forced because a QLabel otherwise guesses the format and would render text that
// looks like markup. Only the verdicts ask for wrapping; the counts stay on one line.
QLabel* etiqueta_cifras(QWidget* padre, const QString& nombre_objeto, bool ajustada = false) {
  auto* l = new QLabel(padre);
  l->setObjectName(nombre_objeto);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(ajustada);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

}  // namespace

PanelCifras::PanelCifras(const QString& nombre, QWidget* padre)
    : QWidget(padre),
      nombre_(nombre),
      tabla_(new TablaTasas(nombre, this)),
      jugadas_(etiqueta_cifras(this, QStringLiteral("jugadas"))),
      pases_(etiqueta_cifras(this, QStringLiteral("pases"))),
      lados_en_tie_(etiqueta_cifras(this, QStringLiteral("lados_en_tie"))),
      sin_llamada_(etiqueta_cifras(this, QStringLiteral("sin_llamada"))),
      veredicto_(etiqueta_cifras(this, QStringLiteral("veredicto"), true)),
      veredicto_tie_(etiqueta_cifras(this, QStringLiteral("veredicto_tie"), true)),
      grafico_(new GraficoRegistro(this)) {
  // Rows of calls on hands that were not a tie; a tie returns BANKER and PLAYER stakes.
  tabla_->agregar_cabecera(QStringLiteral("Not tied"), QStringLiteral("Always BANKER"), QStringLiteral("Break-even"));
  fila_lados_ = tabla_->agregar_fila(QStringLiteral("lados"), QStringLiteral("BANKER and PLAYER"));
  fila_banker_ = tabla_->agregar_fila(QStringLiteral("banker"), QStringLiteral("BANKER"));
  fila_player_ = tabla_->agregar_fila(QStringLiteral("player"), QStringLiteral("PLAYER"));
  // Levels 3 to 7 always (a side's share is at least one half, so the network gives no
  // other); any other level only when the record holds calls of it.
  for (int nivel = 0; nivel <= NIVEL_MAXIMO; ++nivel) {
    // Every level gets its row here, even those hidden at first, so the array can be indexed by
    // level and a row shown later appears in level order.
    filas_nivel_[std::size_t(nivel)] = tabla_->agregar_fila(QStringLiteral("nivel_%1").arg(nivel),
                                                            QStringLiteral("Strength %1").arg(nivel));
    tabla_->mostrar_fila(filas_nivel_[std::size_t(nivel)], nivel >= NIVEL_MINIMO_TABLA);
  }
  tabla_->agregar_cabecera(QStringLiteral("All hands"), QStringLiteral("Tie rate"), QStringLiteral("Break-even"),
                           QStringLiteral("Signals"));
  fila_tie_ = tabla_->agregar_fila(QStringLiteral("tie"), QStringLiteral("TIE (pays 8 to 1)"));

  auto* cuentas = new QFormLayout;
  cuentas->setContentsMargins(0, 0, 0, 0);
  cuentas->setVerticalSpacing(2);
  cuentas->addRow(QStringLiteral("Hands:"), jugadas_);
  cuentas->addRow(QStringLiteral("PASS:"), pases_);
  cuentas->addRow(QStringLiteral("Side calls on a tie (stakes returned):"), lados_en_tie_);
  cuentas->addRow(QStringLiteral("No call recorded:"), sin_llamada_);

  auto* disposicion = new QVBoxLayout(this);
  disposicion->addWidget(tabla_);
  disposicion->addLayout(cuentas);
  disposicion->addWidget(veredicto_);
  disposicion->addWidget(veredicto_tie_);
  disposicion->addWidget(grafico_, 1);
  // Has to come last: it writes through the labels and row indices set above.
  poner_cifras(nullptr);
}

// Refills the whole panel, so nothing of the previous record stays. The reference c points into
// the object held by cifras, or to the static empty figures when it is null.
void PanelCifras::poner_cifras(std::shared_ptr<const Cifras> cifras) {
  // Computed at the first call and then shared by all panels.
  static const Cifras vacias = calcular_cifras({});
  const Cifras& c = cifras ? *cifras : vacias;
  tabla_->poner_fila(fila_lados_, c.lados);
  tabla_->poner_fila(fila_banker_, c.banker, EQUILIBRIO_BANKER);
  // Each side is given its own break-even; the combined row above mixes both sides and is passed
  // none.
  tabla_->poner_fila(fila_player_, c.player, EQUILIBRIO_PLAYER);
  for (int nivel = 0; nivel <= NIVEL_MAXIMO; ++nivel) {
    const TasaAciertos& t = c.por_nivel[std::size_t(nivel)];
    tabla_->poner_fila(filas_nivel_[std::size_t(nivel)], t);
    // Decided again for each record: a low level with 4 calls shows its row, and a later record
    // with 0 calls hides it.
    if (nivel < NIVEL_MINIMO_TABLA) tabla_->mostrar_fila(filas_nivel_[std::size_t(nivel)], t.llamadas > 0);
  }
  tabla_->poner_fila(fila_tie_, c.tie);

  const QString prefijo = nombre_ + QStringLiteral(", ");
  poner_etiqueta(jugadas_, prefijo + QStringLiteral("hands"), QString::number(c.jugadas));
  // With 12 passes, 5 of them in training, it reads "12, of which 5 while training"; with none in
  // training, just "12".
  poner_etiqueta(pases_, prefijo + QStringLiteral("PASS"),
                 c.pases_entrenando > 0
                     ? QStringLiteral("%1, of which %2 while training").arg(c.pases).arg(c.pases_entrenando)
                     : QString::number(c.pases));
  poner_etiqueta(lados_en_tie_, prefijo + QStringLiteral("side calls on a tie"), QString::number(c.lados_en_tie));
  poner_etiqueta(sin_llamada_, prefijo + QStringLiteral("no call recorded"),
                 c.sin_llamada > 0
                     ? QStringLiteral("%1 (hands entered before calls were recorded)").arg(c.sin_llamada)
                     : QString::number(c.sin_llamada));
  poner_etiqueta(veredicto_, prefijo + QStringLiteral("verdict"), QString::fromStdString(c.veredicto));
  poner_etiqueta(veredicto_tie_, prefijo + QStringLiteral("TIE verdict"), QString::fromStdString(c.veredicto_tie));
  // The move stays at the end because it empties cifras, which until then keeps the figures behind
  // c alive.
  grafico_->poner_cifras(std::move(cifras));
}

}  // namespace quorvane
