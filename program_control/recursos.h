#pragma once
// The resource directory: the one folder against which every data file name is resolved.
//
// Run from its installed package (the executable's own ../share/quorvane holds the data
// files), the program keeps its data in the user's data folder for Quorvane under the XDG
// data home: $XDG_DATA_HOME/quorvane, or ~/.local/share/quorvane when XDG_DATA_HOME is unset
// or not absolute. At start that folder is created if needed and every packaged data file
// missing there is copied in; nothing the user already has is overwritten, so the outcome log
// and the model file outlast runs and package updates, and the installed files are never
// written. A picture missing from that folder (it could not be made, a copy failed) is read
// from the packaged folder instead. Run from anywhere else (the build tree, tools/run.sh), the
// resource directory is the current working directory, made absolute.
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// The packaged data folder (<prefix>/share/quorvane next to the executable's bin/), when the
// running executable was installed with its data files; nothing otherwise.
std::optional<std::filesystem::path> directorio_datos_instalados();

// The user's data folder for Quorvane under the XDG data home (not created here).
std::filesystem::path directorio_datos_usuario();

// Creates the user's data folder and copies in every packaged data file missing there. Only
// meaningful for an installed program; returns a description of what failed, empty on success:
// "'<the folder, whole path>': reason" when the folder cannot be made, else
// "'<file>': reason" for each file whose copy failed, joined by "; ". Each copy is written to
// a temporary beside it (".<file>.copiando"), synced and renamed without replacing, so a file
// is either whole under its name or not there; a failed one gives the reason of the call that
// failed (a full disk: "No space left on device"). The copies are the user's files, created
// with the usual mode (0666 less the umask) whatever the packaged files' own.
std::string preparar_directorio_usuario(const std::filesystem::path& instalados,
                                        const std::filesystem::path& usuario);

// The resource directory, decided anew at each call: the user's data folder for an installed
// program, otherwise the current working directory made absolute. Cannot fail.
std::filesystem::path directorio_recursos();

// `nombre` joined to the resource directory. Does not test whether the file exists.
std::filesystem::path resource_path(const std::string& nombre);

// Where the picture `nombre` is read from: resource_path(nombre), except that an installed
// program whose data folder lacks the picture (the folder could not be made, or the copy
// failed) reads the packaged one. Pictures are only ever read, so the packaged folder is
// still never written; the outcome log and the model file stay at resource_path().
std::filesystem::path ruta_imagen(const std::string& nombre);

}  // namespace quorvane
