#include "app/run.hpp"

int main(int argc, char** argv) { return tavix_app_lib::run(argc, argv); }
