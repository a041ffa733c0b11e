#!/usr/bin/env bash
# The Debian package as a user gets it: it builds with cpack, lists the files it must ship,
# declares its runtime dependencies, and the program unpacked from it keeps its data in the
# user's data folder, never in the working folder or under share/quorvane.
# Usage: paquete.sh <source dir> <package build dir>
# The package build folder (the `package` preset's, build-package/, unless configured
# otherwise) is configured with the package's settings and brought up to date here, so a
# folder CI has already built costs nothing; cpack packs it into a scratch folder. The
# folder may hold the test suite too (tools/test.sh runs this test from it): the tests and
# benchmarks are never installed, so they are left as the folder has them.
set -euo pipefail
FUENTE="$1"
CONSTRUCCION="$2"
source "$FUENTE/tests/end_to_end/comun.sh"

TRABAJO=$(mktemp -d)
trap 'limpiar; rm -rf "$TRABAJO"' EXIT

# The settings are given every time, so a folder left with others (a native or debug build)
# is put right before it is packed. The network's kernel levels go back to the project's
# default (-U), so a folder once narrowed to fewer levels, or left with an older default,
# packs the kernels the package ships.
cmake -S "$FUENTE" -B "$CONSTRUCCION" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_NATIVE=OFF \
  -DQUORVANE_SANITIZE= -UQUORVANE_NIVELES_RED -DCMAKE_INSTALL_PREFIX=/usr \
  >"$TRABAJO/construccion.txt" 2>&1 || { cat "$TRABAJO/construccion.txt" >&2; fallo "cannot configure the package build"; }
cmake --build "$CONSTRUCCION" --target quorvane changelog_debian -j "$(nproc)" \
  >"$TRABAJO/construccion.txt" 2>&1 || { tail -n 60 "$TRABAJO/construccion.txt" >&2; fallo "the package build failed"; }
# What was compiled is what a user gets: the portable instruction set, optimised, no asserts.
comandos="$CONSTRUCCION/compile_commands.json"
[ -f "$comandos" ] || fallo "no compile_commands.json in the package build"
! grep -q -- '-march=native' "$comandos" || fallo "the package build compiles for this machine's instruction set"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$CONSTRUCCION/CMakeCache.txt" || fallo "the package build is not a Release build"
cpack -G DEB --config "$CONSTRUCCION/CPackConfig.cmake" -B "$TRABAJO/cpack" >/dev/null
DEB=$(ls "$TRABAJO"/cpack/quorvane_*.deb)

# The long description: each line of the control field starts with one space, never with the
# ";" of a CMake list, and says what the summary line does not.
descripcion=$(dpkg-deb -f "$DEB" Description)
! grep -q '^ *;' <<<"$descripcion" || fallo "the description has lines starting with ';': $descripcion"
[ "$(wc -l <<<"$descripcion")" -ge 3 ] || fallo "the long description is missing: $descripcion"
grep -q '^ Quorvane counts the hands' <<<"$descripcion" || fallo "the long description does not start as written: $descripcion"

contenido=$(dpkg-deb -c "$DEB" | awk '{print $NF}')
for f in ./usr/bin/quorvane ./usr/bin/quorvane-evaluar ./usr/share/man/man1/quorvane-evaluar.1.gz \
         ./usr/share/applications/quorvane.desktop \
         ./usr/share/icons/hicolor/scalable/apps/quorvane.svg \
         ./usr/share/quorvane/FONDO_2.PNG ./usr/share/quorvane/GENdataset.csv \
         ./usr/share/quorvane/baccarat_predictor_lstm_model.h5 \
         ./usr/share/quorvane/A_Player_Azul_normal_3.png ./usr/share/quorvane/imagen_banker_7.png; do
  grep -qxF "$f" <<<"$contenido" || fallo "package lacks $f"
done
depende=$(dpkg-deb -f "$DEB" Depends)
for d in libqt6widgets6 libhdf5 libvips42 fonts-liberation2; do
  grep -q "$d" <<<"$depende" || fallo "Depends lacks $d: $depende"
done
[ "$(dpkg-deb -f "$DEB" Section)" = x11 ] || fallo "section is not x11"
desktop-file-validate "$FUENTE/cmake/packaging/quorvane.desktop" || fallo "desktop entry does not validate"
# A maintainer's first look: lintian finds no error (warnings are printed for reading).
lintian --fail-on error --tag-display-limit 0 "$DEB" || fallo "lintian reports errors"

# apt resolves the declared dependencies against this Debian release (simulated: the test
# leaves the machine as it found it).
apt-get -s -q install "$DEB" >"$TRABAJO/apt.txt" 2>&1 || { cat "$TRABAJO/apt.txt" >&2; fallo "apt cannot install the package"; }
grep -q "^Inst quorvane " "$TRABAJO/apt.txt" || { cat "$TRABAJO/apt.txt" >&2; fallo "apt would not install quorvane"; }

# Unpack as dpkg would and run the installed program from an empty working folder.
RAIZ="$TRABAJO/raiz"
dpkg-deb -x "$DEB" "$RAIZ"
QUORVANE_BIN="$RAIZ/usr/bin/quorvane"
# The manual names the data files whole even in a narrow terminal: groff must not hyphenate
# them.
manual=$(MANWIDTH=40 man -l "$RAIZ/usr/share/man/man1/quorvane.1.gz" 2>/dev/null)
for nombre in GENdataset.csv baccarat_predictor_lstm_model.h5 /usr/share/quorvane/; do
  grep -qF -- "$nombre" <<<"$manual" || fallo "the manual at 40 columns breaks $nombre"
done
# The installed evaluator runs from the package's own files.
"$RAIZ/usr/bin/quorvane-evaluar" --help >"$TRABAJO/evaluar.txt" 2>&1 || { cat "$TRABAJO/evaluar.txt" >&2; fallo "the installed quorvane-evaluar --help fails"; }
export HOME="$TRABAJO/home"
unset XDG_DATA_HOME
mkdir -p "$HOME"
RECURSOS="$TRABAJO/vacio"
mkdir -p "$RECURSOS"
SALIDA="$TRABAJO/salida.txt"
antes=$(cd "$RAIZ/usr/share/quorvane" && sha256sum -- *)
DATOS="$HOME/.local/share/quorvane"

iniciar_xvfb
iniciar_programa
esperar_linea "INFO: Historial cargado. 200 jugadas en memoria."
esperar_linea "INFO: Modelo 'baccarat_predictor_lstm_model.h5' cargado."
[ -f "$DATOS/GENdataset.csv" ] && [ -f "$DATOS/FONDO_2.PNG" ] || fallo "data folder not filled: $(ls -A "$DATOS" 2>&1)"
clic 60 80
esperar_linea "INFO: Obteniendo la predicción para la siguiente jugada..." 120
esperar_linea "INFO: Entrenando con 185 secuencias. Épocas: 4, Batch Size: 32."
cerrar_y_esperar
[ "$(grep -c . "$DATOS/GENdataset.csv")" -eq 202 ] || fallo "the press was not logged in the data folder"

iniciar_programa
esperar_linea "INFO: Modelo 'baccarat_predictor_lstm_model.h5' cargado."
esperar_linea "INFO: Historial cargado. 200 jugadas en memoria."
cerrar_y_esperar

[ -z "$(ls -A "$RECURSOS")" ] || fallo "the installed program wrote into the working folder: $(ls -A "$RECURSOS")"
[ "$(cd "$RAIZ/usr/share/quorvane" && sha256sum -- *)" = "$antes" ] || fallo "files under share/quorvane changed"
ls -A "$DATOS" | grep -q '\.copiando$' && fallo "a partial copy was left in the data folder"
echo "PASS: package scenario"
