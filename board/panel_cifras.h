#pragma once
// One record's figures in the record window: the BANKER and PLAYER calls on hands that were
// not a tie (together, each side, each strength level) against always BANKER and
// break-even, the TIE signals against the tie rate and their break-even, the plays with PASS
// or with no call recorded, the verdicts, and the plot of the running hit rate.
#include <QString>
#include <QWidget>
#include <array>
#include <memory>

#include "call_record/cifras.h"

class QLabel;

namespace quorvane {

class GraficoRegistro;
class TablaTasas;

class PanelCifras : public QWidget {
 public:
  // `nombre` ("This run") opens the accessible names of its labels.
  PanelCifras(const QString& nombre, QWidget* padre = nullptr);

  // Shows `cifras` (nothing: the empty record): labels at once, the plot at its next paint.
  void poner_cifras(std::shared_ptr<const Cifras> cifras);

  GraficoRegistro* grafico() const { return grafico_; }

 private:
  QString nombre_;
  TablaTasas* tabla_;
  int fila_lados_ = 0, fila_banker_ = 0, fila_player_ = 0, fila_tie_ = 0;
  std::array<int, NIVEL_MAXIMO + 1> filas_nivel_{};
  QLabel* jugadas_;
  QLabel* pases_;
  QLabel* lados_en_tie_;
  QLabel* sin_llamada_;
  QLabel* veredicto_;
  QLabel* veredicto_tie_;
  GraficoRegistro* grafico_;
};

}  // namespace quorvane
