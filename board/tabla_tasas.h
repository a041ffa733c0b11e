#pragma once
// A table of hit rates for the record window: one row per kind of call (all BANKER and
// PLAYER calls, one side, a strength level, a seed, the TIE signals) and the same six columns
// for each: calls, hits, hit rate, its 95 % interval, always BANKER on the same hands, and
// break-even. Each cell is a label whose accessible name says what it is and what it reads
// ("This run, BANKER calls, hit rate: 58.33 %"), so that a screen reader reads it as a whole.
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "call_record/cifras.h"

class QGridLayout;
class QLabel;

namespace quorvane {

// "51.28 %", the sign kept with its figure by a no-break space.
QString texto_porcentaje(double tasa);
// "31.95 % to 80.67 %".
QString texto_intervalo(const Intervalo& intervalo);
// Sets a label's text and the accessible name that reads it: "{nombre}: {texto}".
void poner_etiqueta(QLabel* etiqueta, const QString& nombre, const QString& texto);

class TablaTasas : public QWidget {
 public:
  // `contexto` opens every cell's accessible name ("This run"); empty for none.
  TablaTasas(const QString& contexto, QWidget* padre = nullptr);

  // A row of column titles: `primera` over the rows' names, then `llamadas`, hits, hit rate
  // and interval, then `penultima` and `ultima` (always BANKER and break-even; for the TIE
  // signals, signals, the tie rate and the break-even at 8 to 1). Rows added after it take
  // their cells' names from it.
  void agregar_cabecera(const QString& primera, const QString& penultima, const QString& ultima,
                        const QString& llamadas = QStringLiteral("Calls"));
  // A row; its cells are named "{clave}.llamadas", ".aciertos", ".tasa", ".intervalo",
  // ".siempre_banker", ".equilibrio" (QObject::objectName), for tests to find. Returns its
  // index for poner_fila.
  int agregar_fila(const QString& clave, const QString& titulo);
  // A record's figures in row `fila`. Without calls the rates read "–"; `equilibrio_fijo`,
  // when given, is shown as break-even whatever the calls (a side's own).
  void poner_fila(int fila, const TasaAciertos& tasa, std::optional<double> equilibrio_fijo = std::nullopt);
  void poner_fila(int fila, const CifrasTie& tie);
  void mostrar_fila(int fila, bool mostrar);

 private:
  struct Fila {
    QString titulo;
    QLabel* nombre = nullptr;
    std::vector<QLabel*> celdas;   // the six columns
    std::vector<QString> columnas; // their titles
  };
  void poner_celdas(Fila& fila, const std::vector<QString>& textos);

  QString contexto_;
  QGridLayout* rejilla_;
  std::vector<QString> columnas_;  // titles of the columns in force, for the cells' names
  std::vector<Fila> filas_;
};

}  // namespace quorvane
