"""PyTorch reference timings for run_bench.sh, printed as one JSON object (seconds).

One training cycle of the same network (embedding, two bidirectional LSTMs, three dropouts,
dense ReLU with the L2 penalty, dense softmax; Adam with the same settings) on 185 windows,
4 epochs, batches of 32 with the last holding the rest, shuffled each epoch, on the number
of threads given (run_bench.sh also sets OPENBLAS_NUM_THREADS to it before starting us).
Also h5py writing and reading the same arrays a model file holds (weights and both Adam
moments as one float32 dataset per tensor), with fsync like our save, unless --solo-ciclo.

Usage: referencia_pytorch_bench.py [repetitions] [threads] [--solo-ciclo]
"""
import json
import os
import sys
import tempfile
import time

import h5py
import numpy as np
import torch

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
HILOS = int(ARGS[1]) if len(ARGS) > 1 else 1
torch.set_num_threads(HILOS)
torch.manual_seed(0)
np.random.seed(0)


def blas_cargada():
    """The BLAS library mapped into this process (after a product has run), and the BLAS
    torch was built against. Debian's torch says BLAS_INFO=generic: it calls whatever
    libblas.so.3 the alternatives system points at, OpenBLAS when it is installed."""
    a = torch.randn(64, 64)
    (a @ a).sum()
    with open("/proc/self/maps") as f:
        rutas = sorted({l.split()[-1] for l in f if "blas" in l.lower() and "/" in l})
    info = "?"
    for parte in torch.__config__.show().replace("\n", ",").split(","):
        if "BLAS_INFO" in parte:
            info = parte.split("=")[-1].strip()
    return {"blas_mapeada": rutas, "blas_info": info}


class Red(torch.nn.Module):
    def __init__(self, v=3, e=8, h1=75, h2=75, d=25, c=3, p=0.3):
        super().__init__()
        self.emb = torch.nn.Embedding(v, e)
        self.l1 = torch.nn.LSTM(e, h1, batch_first=True, bidirectional=True)
        self.l2 = torch.nn.LSTM(2 * h1, h2, batch_first=True, bidirectional=True)
        self.d1 = torch.nn.Linear(2 * h2, d)
        self.d2 = torch.nn.Linear(d, c)
        self.p = p
        self.h2 = h2

    def forward(self, x):
        y, _ = self.l1(self.emb(x))
        y = torch.nn.functional.dropout(y, self.p, self.training)
        z, _ = self.l2(y)
        z = torch.cat([z[:, -1, : self.h2], z[:, 0, self.h2 :]], dim=1)
        z = torch.nn.functional.dropout(z, self.p, self.training)
        a = torch.nn.functional.dropout(torch.relu(self.d1(z)), self.p, self.training)
        return self.d2(a)


def ciclo(red, opt, x, y, epocas=4, lote=32):
    red.train()
    n = x.shape[0]
    for _ in range(epocas):
        orden = torch.randperm(n)
        for i in range(0, n, lote):
            idx = orden[i : i + lote]
            perdida = torch.nn.functional.cross_entropy(red(x[idx]), y[idx]) + 0.005 * (red.d1.weight**2).sum()
            opt.zero_grad()
            perdida.backward()
            opt.step()


def mejor_de(f, veces):
    t = []
    for _ in range(veces):
        t0 = time.perf_counter()
        f()
        t.append(time.perf_counter() - t0)
    return min(t)


def main():
    veces = int(ARGS[0]) if ARGS else 5
    red = Red()
    opt = torch.optim.Adam(red.parameters(), lr=0.01, betas=(0.9, 0.999), eps=1e-7)
    x = torch.randint(0, 3, (185, 15))
    y = torch.randint(0, 3, (185,))
    ciclo(red, opt, x, y, epocas=1)  # warm-up
    t_ciclo = mejor_de(lambda: ciclo(red, opt, x, y), veces)
    if "--solo-ciclo" in sys.argv:
        print(json.dumps({"ciclo": t_ciclo, "hilos": HILOS, "torch": torch.__version__, **blas_cargada()}))
        return

    red.eval()
    with torch.no_grad():
        ventana = x[-1:]
        t_pred = mejor_de(lambda: red(ventana).softmax(1), 50)

    arrays = {n: p.detach().numpy().astype(np.float32) for n, p in red.named_parameters()}
    carpeta = tempfile.mkdtemp()
    ruta = os.path.join(carpeta, "m.h5")

    def escribir():
        with h5py.File(ruta, "w") as f:
            for grupo in ("pesos", "m", "v"):
                for n, a in arrays.items():
                    f[grupo + "/" + n] = a
            f.flush()
        fd = os.open(ruta, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)

    def leer():
        with h5py.File(ruta, "r") as f:
            for grupo in ("pesos", "m", "v"):
                for n in arrays:
                    f[grupo + "/" + n][()]

    t_escribir = mejor_de(escribir, 10)
    t_leer = mejor_de(leer, 10)
    os.remove(ruta)
    os.rmdir(carpeta)
    print(json.dumps({"ciclo": t_ciclo, "prediccion": t_pred, "guardar": t_escribir, "cargar": t_leer,
                      "hilos": HILOS, "torch": torch.__version__, **blas_cargada()}))


if __name__ == "__main__":
    main()
