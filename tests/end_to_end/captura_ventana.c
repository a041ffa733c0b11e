/* Writes what an X11 window shows as a binary PPM (P6, 8 bits per channel), so that two
 * screens can be compared byte for byte without an image tool on the machine.
 * Usage: captura_ventana <window id> <file> */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>

/* The 8-bit value of the channel under `mask` in `pixel` (a 24-bit TrueColor visual). */
static unsigned canal(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int desplazamiento = 0;
  while (((mask >> desplazamiento) & 1UL) == 0) ++desplazamiento;
  unsigned long bits = mask >> desplazamiento;
  unsigned long valor = (pixel & mask) >> desplazamiento;
  return (unsigned)(valor * 255UL / bits);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <window id> <file>\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "captura_ventana: cannot open display\n");
    return 1;
  }
  Window window = (Window)strtoul(argv[1], NULL, 0);
  XWindowAttributes atributos;
  if (!XGetWindowAttributes(display, window, &atributos)) {
    fprintf(stderr, "captura_ventana: no window %s\n", argv[1]);
    return 1;
  }
  XImage* imagen = XGetImage(display, window, 0, 0, (unsigned)atributos.width, (unsigned)atributos.height,
                             AllPlanes, ZPixmap);
  if (imagen == NULL) {
    fprintf(stderr, "captura_ventana: the window could not be read\n");
    return 1;
  }
  FILE* salida = fopen(argv[2], "wb");
  if (salida == NULL) {
    perror(argv[2]);
    return 1;
  }
  fprintf(salida, "P6\n%d %d\n255\n", imagen->width, imagen->height);
  for (int y = 0; y < imagen->height; ++y) {
    for (int x = 0; x < imagen->width; ++x) {
      unsigned long p = XGetPixel(imagen, x, y);
      unsigned char rgb[3] = {(unsigned char)canal(p, imagen->red_mask), (unsigned char)canal(p, imagen->green_mask),
                              (unsigned char)canal(p, imagen->blue_mask)};
      fwrite(rgb, 1, 3, salida);
    }
  }
  int estado = fclose(salida) == 0 ? 0 : 1;
  XDestroyImage(imagen);
  XCloseDisplay(display);
  return estado;
}
