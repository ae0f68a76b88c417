// A client.dll of another build: none of the routines the fix modules look for are in it.
extern "C" int BareClientVersion()
{
    return 1;
}
