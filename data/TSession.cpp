/*
 * Creates the shared session on first use and runs its password hook.
 */
#include "TSession.h"

bool TSession::AskForPassword()
{
    return OnPassword && OnPassword(*this);
}

TSession& Session()
{
    static TSession session;
    return session;
}
