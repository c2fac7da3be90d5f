-- Street types of the demo addresses (data-lake records).
INSERT INTO GER_TIPOVIA (TIPOVIA, DES_TIPOVIA) VALUES (1, 'Rua');
INSERT INTO GER_TIPOVIA (TIPOVIA, DES_TIPOVIA) VALUES (2, 'Avenida');
