// Keeps zv_core a real library while its folder has no sources yet.
