-- Sales desk demo rows: the dealer price of the used vehicle in stock (the
-- fuels are in the classified-ads demo rows).
UPDATE VEI_VEICULO SET PRECO_CONCESSIONARIA = 118500.00 WHERE EMPRESA = 1 AND VEICULO = 'U03802';
