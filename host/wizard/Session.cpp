/*
 * Holds the one Session, built on the first TheSession() call.
 */
#include "Session.h"

Session& TheSession() {
  static Session session;
  return session;
}
