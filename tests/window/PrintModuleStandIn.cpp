// A printing module left from another build of the program: its entry point refuses the
// program asking.

extern "C" __attribute__((visibility("default"))) void *vorlin_print_module(const char *)
{
    return nullptr;
}
