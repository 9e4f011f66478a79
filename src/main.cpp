#include "lib/arranque.hpp"

int main(int argc, char** argv) { return zoq::caja_arrancar(argc, argv); }
