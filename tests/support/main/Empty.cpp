// Keeps the Qt support library non-empty before it has fakes of its own.
