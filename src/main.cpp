/*
 * Starts the program with its embedded page files and command table.
 */
#include "command_table.hpp"
#include "lib.hpp"

namespace quorvane {
AssetTable embedded_page_assets();
}

int main(int argc, char** argv) {
    return quorvane::run({quorvane::embedded_page_assets(), quorvane::command_table()}, argc, argv);
}
