#pragma once
// A shared library opened with dlopen on first use instead of being linked (libvips for the
// board, HDF5 for the model file): linked, each brings dozens of libraries that every start
// would map before main, for work that most starts never do. Its soname, which a test may
// change before the first use to see the program without the library, the opening, the
// look-up of each symbol and the reasons a load fails, in the words the diagnostic lines
// quote them in. Header-only, and linking nothing: the caller links the dynamic loader.
//
// A library's code names what it calls in an X-macro list and keeps them in a table typed
// from the library's own headers:
//
//   #define FUNCIONES(X) X(vips_init) X(vips_resize) ...
//   struct Funciones { FUNCIONES(QUORVANE_MIEMBRO_CARGADO) };
//   ...
//   bool ok = biblioteca.abrir()
//   #define TOMAR(f) && biblioteca.tomar(QUORVANE_NOMBRE_CARGADO(f), funciones.f)
//       FUNCIONES(TOMAR);
//   if (!ok) return biblioteca.error();
#include <dlfcn.h>

#include <mutex>
#include <string>
#include <utility>

// A table member for the function `f`, typed from its declaration, empty until looked up.
#define QUORVANE_MIEMBRO_CARGADO(f) decltype(&::f) f = nullptr;
// The name `f` is exported under: a header may map a name to a versioned one
// (H5Oget_info_by_name is H5Oget_info_by_name3), so the name is expanded first.
#define QUORVANE_NOMBRE_CARGADO(f) QUORVANE_NOMBRE_CARGADO_2(f)
#define QUORVANE_NOMBRE_CARGADO_2(f) #f

namespace quorvane {

class BibliotecaCargada {
 public:
  explicit BibliotecaCargada(std::string soname) : soname_(std::move(soname)) {}
  BibliotecaCargada(const BibliotecaCargada&) = delete;
  BibliotecaCargada& operator=(const BibliotecaCargada&) = delete;

  // Another soname to open the library by, for a test that wants the program without it.
  // False, and nothing changed, once the library has been asked for.
  bool fijar_soname(const std::string& soname) {
    std::lock_guard<std::mutex> cerrojo(cerrojo_);
    if (pedida_) return false;
    soname_ = soname;
    return true;
  }

  // Opens the library by its soname, from the system's library folders as the dynamic
  // loader would for a linked one: never a path the environment or the working folder
  // could point elsewhere. False, with error() "no se pudo cargar <soname>: <the loader's
  // reason>", when it cannot be had. Called once, by the library's own once-only load.
  bool abrir() {
    {
      std::lock_guard<std::mutex> cerrojo(cerrojo_);
      pedida_ = true;
    }
    manejador_ = dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (manejador_ == nullptr) {
      const char* e = dlerror();
      error_ = "no se pudo cargar " + soname_ + ": " + (e != nullptr ? e : "?");
      return false;
    }
    return true;
  }

  // The symbol `nombre` into `destino`, a function pointer or a pointer to a variable.
  // False, with error() "a <soname> le falta <nombre>", when the library has no such symbol.
  template <typename T>
  bool tomar(const char* nombre, T*& destino) {
    destino = reinterpret_cast<T*>(dlsym(manejador_, nombre));
    if (destino == nullptr) error_ = "a " + soname_ + " le falta " + nombre;
    return destino != nullptr;
  }

  // The checks the library's headers would have made once it is open. Each returns false.
  bool no_es_la_version() {
    error_ = soname_ + " no es la versión con la que se compiló el programa";
    return false;
  }
  bool no_se_pudo_iniciar() {
    error_ = "no se pudo iniciar " + soname_;
    return false;
  }

  // Why the load failed; empty while it has not.
  const std::string& error() const { return error_; }

 private:
  std::mutex cerrojo_;
  std::string soname_;   // written under cerrojo_ until pedida_, then only read
  bool pedida_ = false;  // guarded by cerrojo_
  void* manejador_ = nullptr;
  std::string error_;
};

}  // namespace quorvane
