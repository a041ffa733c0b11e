/*
 * Lays the network's tensors end to end by appending them in order, each starting where the one
 * before it ends.
 */
#include "sequence_model/disposicion_pesos.h"

namespace quorvane {

std::vector<TramoPesos> disposicion_pesos(const ConfiguracionRed& c) {
  using I = Eigen::Index;
  const I v = c.vocabulario, e = c.embedding_dim, h1 = c.unidades_capa_1, h2 = c.unidades_capa_2,
          d = c.unidades_densa, k = c.clases_salida;
  std::vector<TramoPesos> t;
  auto anadir = [&t](std::string nombre, std::vector<I> forma) {
    TramoPesos tramo{std::move(nombre), std::move(forma), 0, 1};
    for (I n : tramo.forma) tramo.tamano *= n;
    // An (8, 300) kernel takes 2400 values, so the next tensor starts 2400 later.
    tramo.inicio = t.empty() ? 0 : t.back().inicio + t.back().tamano;
    t.push_back(std::move(tramo));
  };
  auto anadir_lstm = [&](const std::string& capa, I entradas, I unidades) {
    for (const char* dir : {"forward", "backward"}) {
      anadir(capa + "/" + dir + "/kernel", {entradas, 4 * unidades});
      anadir(capa + "/" + dir + "/recurrent_kernel", {unidades, 4 * unidades});
      anadir(capa + "/" + dir + "/bias", {4 * unidades});
    }
  };
  // The order of these calls must match IndiceTramo, whose values are positions in this list.
  anadir("embedding/embeddings", {v, e});
  anadir_lstm("lstm_1", e, h1);
  // Both directions of the first layer feed the second, hence 2 * h1 inputs.
  anadir_lstm("lstm_2", 2 * h1, h2);
  anadir("dense_1/kernel", {2 * h2, d});
  anadir("dense_1/bias", {d});
  anadir("dense_2/kernel", {d, k});
  anadir("dense_2/bias", {k});
  return t;
}

Eigen::Index numero_pesos(const ConfiguracionRed& c) {
  auto t = disposicion_pesos(c);
  // The end of the last tensor is the total.
  return t.back().inicio + t.back().tamano;
}

}  // namespace quorvane
