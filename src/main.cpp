// The process entry: everything happens in run (lib.cpp).
namespace zv {
[[noreturn]] void run(int argc, char** argv);
}

namespace {
[[noreturn]] void program_entry(int argc, char** argv) { zv::run(argc, argv); }
}  // namespace

int main(int argc, char** argv) { program_entry(argc, argv); }
