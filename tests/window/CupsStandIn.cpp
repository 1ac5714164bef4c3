// A shared library named like libcups but without its functions: what printing meets when
// the installed libcups is broken or of another kind.

extern "C" int vorlinCupsStandIn()
{
    return 0;
}
