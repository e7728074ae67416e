int brasswickPlatformPlaceholder = 0;
