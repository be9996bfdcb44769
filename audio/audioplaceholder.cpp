// Replaced by the AMR reader.
