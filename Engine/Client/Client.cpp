// The client connection; no connection exists yet.
#include "Engine/Client/Client.h"

CClient gClient;

void CClient::mfDisconnect(const char* reason, int code) {}
