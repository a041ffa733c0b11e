"""Independent reference for the outcome network, written on PyTorch.

Usage: referencia_pytorch.py MODEL.h5 BATCH.txt OUT.h5

Reads the network (settings and weights) from a model file, one batch of windows and labels
from BATCH.txt (one line per window: the codes, then the label), and writes to OUT.h5:
  probabilidades  (B, C) softmax outputs, no dropout
  perdida         ()     mean cross-entropy + L2 penalty on dense_1's kernel
  gradientes/<tensor>, pesos/<tensor>  the gradient and the weights after one Adam step,
                  in the model file's own layout (kernels are (inputs, outputs)).

PyTorch's LSTM has two bias vectors per gate set; ours goes into bias_ih and bias_hh is
held at zero (frozen, so the Adam step leaves it alone). Gate order is i, f, g, o in both.
"""
import sys

import h5py
import numpy as np
import torch

torch.set_num_threads(1)
torch.set_default_dtype(torch.float32)


class Red(torch.nn.Module):
    def __init__(self, c):
        super().__init__()
        self.emb = torch.nn.Embedding(c["vocabulario"], c["embedding_dim"])
        self.l1 = torch.nn.LSTM(c["embedding_dim"], c["unidades_capa_1"], batch_first=True, bidirectional=True)
        self.l2 = torch.nn.LSTM(2 * c["unidades_capa_1"], c["unidades_capa_2"], batch_first=True, bidirectional=True)
        self.d1 = torch.nn.Linear(2 * c["unidades_capa_2"], c["unidades_densa"])
        self.d2 = torch.nn.Linear(c["unidades_densa"], c["clases_salida"])
        self.h2 = c["unidades_capa_2"]

    def forward(self, x):
        y, _ = self.l1(self.emb(x))
        z, _ = self.l2(y)
        # forward direction after the newest step, backward direction after the oldest
        z = torch.cat([z[:, -1, : self.h2], z[:, 0, self.h2 :]], dim=1)
        return self.d2(torch.relu(self.d1(z)))


def tensores(red):
    """Our tensor names -> (parameter, transpose?) pairs."""
    t = {"embedding/embeddings": (red.emb.weight, False)}
    for capa, lstm in (("lstm_1", red.l1), ("lstm_2", red.l2)):
        for dire, suf in (("forward", ""), ("backward", "_reverse")):
            t[f"{capa}/{dire}/kernel"] = (getattr(lstm, "weight_ih_l0" + suf), True)
            t[f"{capa}/{dire}/recurrent_kernel"] = (getattr(lstm, "weight_hh_l0" + suf), True)
            t[f"{capa}/{dire}/bias"] = (getattr(lstm, "bias_ih_l0" + suf), False)
    t["dense_1/kernel"] = (red.d1.weight, True)
    t["dense_1/bias"] = (red.d1.bias, False)
    t["dense_2/kernel"] = (red.d2.weight, True)
    t["dense_2/bias"] = (red.d2.bias, False)
    return t


def main():
    modelo, lote, salida = sys.argv[1:4]
    with h5py.File(modelo, "r") as f:
        c = {k: int(v) if k not in ("tasa_dropout", "factor_l2") else float(v) for k, v in f["configuracion"].attrs.items()}
        comp = dict(f["compilacion"].attrs.items())
        red = Red(c)
        with torch.no_grad():
            for nombre, (p, trasponer) in tensores(red).items():
                a = torch.from_numpy(np.array(f["pesos/" + nombre], dtype=np.float32))
                p.copy_(a.T if trasponer else a)
    for lstm in (red.l1, red.l2):
        for suf in ("", "_reverse"):
            b = getattr(lstm, "bias_hh_l0" + suf)
            with torch.no_grad():
                b.zero_()
            b.requires_grad_(False)

    datos = np.loadtxt(lote, dtype=np.int64, ndmin=2)
    x, y = torch.from_numpy(datos[:, :-1]), torch.from_numpy(datos[:, -1])

    opt = torch.optim.Adam([p for p in red.parameters() if p.requires_grad], lr=float(comp["learning_rate"]),
                           betas=(float(comp["beta_1"]), float(comp["beta_2"])), eps=float(comp["epsilon"]))
    logits = red(x)
    perdida = torch.nn.functional.cross_entropy(logits, y) + c["factor_l2"] * (red.d1.weight**2).sum()
    opt.zero_grad()
    perdida.backward()
    with h5py.File(salida, "w") as f:
        f["probabilidades"] = torch.softmax(logits, dim=1).detach().numpy().astype(np.float32)
        f["perdida"] = np.float64(perdida.item())
        for nombre, (p, trasponer) in tensores(red).items():
            g = p.grad.T if trasponer else p.grad
            f["gradientes/" + nombre] = g.detach().numpy().astype(np.float32)
        opt.step()
        for nombre, (p, trasponer) in tensores(red).items():
            w = p.T if trasponer else p
            f["pesos/" + nombre] = w.detach().numpy().astype(np.float32)


if __name__ == "__main__":
    main()
