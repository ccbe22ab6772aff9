"""Local stand-in of the Quillbox app server for tests and local runs.

Modules:
  tls        test CA and server certificate, made with the openssl tool
  wire       form decoding, path normalisation, reply envelopes
  state      the in-memory server state (seedable, dumpable)
  directory  enterprise directory replies and the big-directory generator
  endpoints  the client-facing API: one handler per endpoint path
  behaviors  per-path failure injection (HTTP 500, delays, odd bodies)
  control    the /__control/ JSON API used by tests
  https      TLS context, handler and threaded server shared by both servers
  appserver  the HTTPS server that ties them together
  objectstore  the OSS-style object store on its own port (signatures, multipart, faults)
  store      the local service's state in SQLite
  broker     mosquitto for the local service: configuration, accounts, rules
  service    the local service's folder, deployment file and broker accounts
  demo       the demo company seed
  recorder   the local service's chat recorder (the one module needing paho-mqtt)
"""
